// The library's C interface as the server sees it. Until the self-description lands in
// include/nolvik.h, library_shim.cpp supplies a small stand-in with the same declarations.
#pragma once

#include "nolvik.h"

#ifndef NOLVIK_TYPE_REAL
// One constant decides for the whole block: a nolvik.h that defines NOLVIK_TYPE_REAL has to
// declare everything below as well.
#define NOLVIKD_LIBRARY_SHIM 1
#ifdef __cplusplus
extern "C" {
#endif
#define NOLVIK_TYPE_REAL 1
#define NOLVIK_TYPE_INT32 2
#define NOLVIK_TYPE_UINT8 3
#define NOLVIK_TYPE_UINT32 4
#define NOLVIK_TYPE_HEX_BYTE 5
#define NOLVIK_TYPE_UINT8_PAIR 6
// The code is sent as the command and, followed by "=", is looked for in the reply. Both limits
// are allowed values themselves.
typedef struct NolvikParameterInfo {
  const char* name;
  const char* code;
  int32_t type;
  int32_t readable;
  int32_t writable;
  int32_t indexed;
  double minimum;
  double maximum;
} NolvikParameterInfo;
int32_t NolvikParameterCount(void);
int32_t NolvikGetParameterInfo(int32_t index, NolvikParameterInfo* info);
// Gives the index that the other parameter functions take, or -1 when the name is unknown.
int32_t NolvikFindParameter(const char* name);
#define NOLVIK_READING_COUNTER 1
#define NOLVIK_READING_SCALED 2
#define NOLVIK_READING_WORD 3
// The prefix is the text right before the reply's hexadecimal digits. The factor is applied to
// NOLVIK_READING_SCALED only; the other kinds ignore it.
typedef struct NolvikReadingInfo {
  const char* name;
  const char* command;
  const char* prefix;
  int32_t kind;
  double factor;
  const char* unit;
  const char* export_name;
} NolvikReadingInfo;
int32_t NolvikReadingCount(void);
int32_t NolvikGetReadingInfo(int32_t index, NolvikReadingInfo* info);
int32_t NolvikFindReading(const char* name);
typedef struct NolvikBitInfo {
  const char* word;
  uint32_t mask;
  const char* name;
  const char* text;
  const char* query;
} NolvikBitInfo;
int32_t NolvikStatusBitCount(void);
int32_t NolvikGetStatusBitInfo(int32_t index, NolvikBitInfo* info);
int32_t NolvikAlarmBitCount(void);
int32_t NolvikGetAlarmBitInfo(int32_t index, NolvikBitInfo* info);
#define NOLVIK_E_NO_RESPONSE 102
const char* NolvikErrorText(int32_t code);
// Returns 1 on success. On failure it returns 0, and a value pointer that is not null then
// receives 0.
int32_t NolvikConvertReading(int32_t reading, const char* reply, double* value);
int32_t NolvikReadParameter(uint16_t node, int32_t parameter, double* value);
int32_t NolvikWriteParameter(uint16_t node, int32_t parameter, double value);
int32_t NolvikPrepareDrive(uint16_t node);
#ifdef __cplusplus
}
#endif
#endif
