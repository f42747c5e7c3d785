/*
 * nolvik.h - control networked stepper and servo drives over UDP or TCP in the Vexl
 * command language.
 *
 * Conventions shared by every export:
 *  - Node IDs name drives by their 1-based position in the drive list (AddAxis).
 *  - Operations return 1 on success and 0 on failure; the cause of the latest failure
 *    is kept in one process-wide last-error record (GetLastErrorInfo). Success never
 *    clears the record.
 *  - Texts are zero-terminated 8-bit strings, carried byte for byte.
 *  - Every text block the library hands out (GetIPAddressListString, ExecuteVexlCommand,
 *    Ping, ReadModelRevision, ReadRequestStatus and the two blocks of GetLastErrorInfo)
 *    comes from malloc. Release it with DeleteString or with free().
 *  - A null pointer passed for a text or an out-pointer never crashes the library: the
 *    call fails with 0 (or, for the void exports, does nothing).
 *  - All exports may be called from any thread. Commands run on the calling thread;
 *    one command attempt runs at a time in the whole process.
 *  - The connect, close and data-received callbacks run on a library thread; the
 *    data-sent callback runs on the thread that sent the command.
 */
#ifndef NOLVIK_H
#define NOLVIK_H

#include <stdint.h>

#if defined(NOLVIK_BUILDING)
#define NOLVIK_API __attribute__((visibility("default")))
#else
#define NOLVIK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Host callback for connection and traffic notifications; it is passed nothing. */
typedef void (*NolvikCallback)(void);

/** Caller's copy of the last-error record, filled by GetLastErrorInfo. */
typedef struct NolvikErrorInfo {
  int32_t code;      /**< 0 when nothing failed since load; else 100..116 */
  char* command;     /**< 255-byte block: the Vexl command concerned, or empty */
  char* description; /**< 255-byte block: the message */
} NolvikErrorInfo;

/** The last frame sent to or received from a drive (GetLastCommandSent/Received). */
typedef struct NolvikCommandRecord {
  int32_t length;      /**< number of bytes stored in data */
  uint8_t data[1500];  /**< the bytes, not zero-terminated */
} NolvikCommandRecord;

/* ===== Library settings and callbacks ===== */

/** Sets how long a command waits for its reply, in milliseconds (default 30). */
NOLVIK_API void SetExecuteTimeOut(int32_t milliseconds);
/** Returns the execute time-out in milliseconds. */
NOLVIK_API int32_t GetExecuteTimeOut(void);
/** Sets the number of attempts per command, 1 to 10 (default 1); other values are ignored. */
NOLVIK_API void SetExecuteRetryTimes(uint8_t count);
/** Returns the number of attempts per command. */
NOLVIK_API uint8_t GetExecuteRetryTimes(void);
/** The data-sent callback fires only while this flag equals 1 (default 0). */
NOLVIK_API void SetTriggerSendEvent(int32_t flag);
/** The data-received callback fires only while this flag equals 1 (default 0). */
NOLVIK_API void SetTriggerReceiveEvent(int32_t flag);
/** Nonzero (the default) reconnects a dropped TCP drive at its next command. */
NOLVIK_API void SetTCPAutoReconnect(int32_t flag);
/** Registers the data-sent callback; null removes it. */
NOLVIK_API void OnDataSend(NolvikCallback callback);
/** Registers the data-received callback; null removes it. */
NOLVIK_API void OnDataReceive(NolvikCallback callback);
/** Registers the connect callback (TCP connections coming up); null removes it. */
NOLVIK_API void OnConnect(NolvikCallback callback);
/** Registers the close callback (connections going down); null removes it. */
NOLVIK_API void OnClose(NolvikCallback callback);
/** Releases a text block handed out by the library; null is ignored. */
NOLVIK_API void DeleteString(char* text);

/* ===== Last-error record ===== */

/**
 * Copies the last-error record into *info. The two text fields receive new 255-byte
 * blocks from malloc (texts of 255 characters or more are cut to 254); free both with
 * DeleteString or free(). A null info does nothing and allocates nothing.
 */
NOLVIK_API void GetLastErrorInfo(NolvikErrorInfo* info);

/* ===== Drive list ===== */

/** Appends a drive address (dotted IPv4 text). Returns 0 for a duplicate, while open, or null. */
NOLVIK_API int32_t AddAxis(const char* address);
/** Empties the drive list. Always returns 1. */
NOLVIK_API int32_t ClearAllAxes(void);
/** Returns the number of listed drives (low 16 bits). */
NOLVIK_API int32_t GetAxesCount(void);
/**
 * Stores the number of drives in *count and a block holding the addresses joined by "|"
 * in *text (release it with DeleteString). Does nothing when either pointer is null.
 */
NOLVIK_API void GetIPAddressListString(uint16_t* count, char** text);
/** Returns 1 when drives are listed and every one is connected. */
NOLVIK_API int32_t IsOpen(void);
/** Returns 1 when the node is connected; 0 otherwise (113 for an invalid node ID). */
NOLVIK_API int32_t IsOpenByNodeID(uint16_t node);

/* ===== Connections ===== */

/** Connects every listed drive: mode 0 UDP (port 7775), other values TCP (port 7776). */
NOLVIK_API int32_t Open(int32_t mode);
/** Closes every connection. Always returns 1. */
NOLVIK_API int32_t Close(void);
/**
 * Brings every drive into the reply format the library reads ("PR" bit 2 set and bit 3
 * clear, hexadecimal immediate values); a nonzero save also sends "SA" to every drive.
 */
NOLVIK_API int32_t SetCommParam(int32_t save);

/* ===== Raw commands and diagnostics ===== */

/** Sends one Vexl command without waiting for the reply (low 16 bits of node used). */
NOLVIK_API int32_t SendVexlCommand(int32_t node, const char* command);
/**
 * Executes one Vexl command and stores its reply text in a new block in *reply (also on
 * failure; release it with DeleteString). Returns 0 when reply is null.
 */
NOLVIK_API int32_t ExecuteVexlCommand(uint16_t node, const char* command, char** reply);
/** Sends the Ping request; stores the reply word and the six address bytes as "XX-XX-..". */
NOLVIK_API int32_t Ping(uint16_t node, int32_t* word, char** address);
/** Sends the wake-up request. */
NOLVIK_API int32_t WakeUp(uint16_t node);
/** Empties the node's receive buffer. */
NOLVIK_API void ClearInputBuffer(uint16_t node);
/** Copies the last frame sent to the node, without its two header bytes. */
NOLVIK_API int32_t GetLastCommandSent(uint16_t node, NolvikCommandRecord* record);
/** Copies the last receipt from the node, without its two header bytes. */
NOLVIK_API int32_t GetLastCommandReceived(uint16_t node, NolvikCommandRecord* record);

/* ===== Catalogue: motion profile and positioning ===== */

/* ===== Catalogue: current, power and regeneration ===== */

/* ===== Catalogue: servo tuning and filters ===== */

/* ===== Catalogue: digital inputs and outputs ===== */

/* ===== Catalogue: analog input ===== */

/* ===== Catalogue: command source, pulse input, encoder and gearing ===== */

/* ===== Catalogue: drive information and communication ===== */

/* ===== Catalogue: immediate readings ===== */

/* ===== Motion and program-flow commands ===== */

/* ===== Motion composites ===== */

/* ===== Status word ===== */

/* ===== Alarm words ===== */

/* ===== Watchdog ===== */

#ifdef __cplusplus
}
#endif

#endif /* NOLVIK_H */
