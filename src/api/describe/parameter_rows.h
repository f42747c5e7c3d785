// Row macros that turn every row of a catalogue table into one ParameterRow (see
// parameters.cpp). Each table #undefs its macros at its end, so parameters.cpp includes
// this before every table; it has no include guard on purpose.

#define NVD_ROW(Name, code, type, access, indexed, form, base, read, write) \
  MakeRow(#Name, code, type, access, indexed, {form, base, 1}, read, write),

// The parentheses around ReadAs and WriteAs keep the comma between the template arguments from
// splitting them into two macro arguments.
#define REAL(Name, code)                                                     \
  NVD_ROW(Name, code, NOLVIK_TYPE_REAL, kReadWrite, 0, ValueForm::kReal, 10, \
          (ReadAs<double, Read##Name>), (WriteAs<double, Write##Name>))
// The read export yields a uint32_t, so ReadSigned recasts it: 0xFFFFFFFF becomes -1. Writing
// takes an int32_t directly. With a single template argument ReadSigned needs no parentheses.
#define INT32(Name, code)                                                       \
  NVD_ROW(Name, code, NOLVIK_TYPE_INT32, kReadWrite, 0, ValueForm::kSigned, 10, \
          ReadSigned<Read##Name>, (WriteAs<int32_t, Write##Name>))
#define BYTE(Name, code, base)                                                  \
  NVD_ROW(Name, code, NOLVIK_TYPE_UINT8, kReadWrite, 0, ValueForm::kByte, base, \
          (ReadAs<uint8_t, Read##Name>), (WriteAs<uint8_t, Write##Name>))
// The null write function and kReadOnly belong together: NolvikWriteParameter refuses on the null
// pointer, while the public description takes its access flag from kReadOnly.
#define READ_BYTE(Name, code, base)                                            \
  NVD_ROW(Name, code, NOLVIK_TYPE_UINT8, kReadOnly, 0, ValueForm::kByte, base, \
          (ReadAs<uint8_t, Read##Name>), nullptr)
#define READ_UNSIGNED(Name, code, base)                                             \
  NVD_ROW(Name, code, NOLVIK_TYPE_UINT32, kReadOnly, 0, ValueForm::kUnsigned, base, \
          (ReadAs<uint32_t, Read##Name>), nullptr)
#define READ_HEX_BYTE(Name, code)                                                  \
  NVD_ROW(Name, code, NOLVIK_TYPE_HEX_BYTE, kReadOnly, 0, ValueForm::kHexByte, 16, \
          (ReadAs<uint8_t, Read##Name>), nullptr)
// Both functions are null because these exports also take an index. The row is still counted,
// found by name and described, but ServedRow refuses to read, write or convert it.
#define INDEXED_REAL(Name, code, Index) \
  NVD_ROW(Name, code, NOLVIK_TYPE_REAL, kReadWrite, 1, ValueForm::kReal, 10, nullptr, nullptr)
#define INDEXED_INT32(Name, code) \
  NVD_ROW(Name, code, NOLVIK_TYPE_INT32, kReadWrite, 1, ValueForm::kSigned, 10, nullptr, nullptr)
#define INDEXED_BYTE(Name, code, base) \
  NVD_ROW(Name, code, NOLVIK_TYPE_UINT8, kReadWrite, 1, ValueForm::kByte, base, nullptr, nullptr)
#define DUAL_IO(Name, code)                                                                     \
  NVD_ROW(Name, code, NOLVIK_TYPE_UINT8_PAIR, kReadWrite, 0, ValueForm::kUnsigned, 10, nullptr, \
          nullptr)
#define DUAL_IO_READ(Name, code)                                                               \
  NVD_ROW(Name, code, NOLVIK_TYPE_UINT8_PAIR, kReadOnly, 0, ValueForm::kUnsigned, 10, nullptr, \
          nullptr)
// An alias becomes a full row under its own name; Other is dropped here.
#define DUAL_IO_ALIAS(Name, code, Other) DUAL_IO(Name, code)
