// Row macros that turn every row of the library's drive tables into one KnownCode row:
// {code, name, parameter}. Each table #undefs its macros at its end, so codes.cpp
// includes this before every table; it has no include guard on purpose.
#define NVCLI_PARAMETER(Name, code, ...) {code, #Name, true},
#define REAL NVCLI_PARAMETER
#define INT32 NVCLI_PARAMETER
#define BYTE NVCLI_PARAMETER
#define READ_BYTE NVCLI_PARAMETER
#define READ_UNSIGNED NVCLI_PARAMETER
#define READ_HEX_BYTE NVCLI_PARAMETER
#define INDEXED_REAL NVCLI_PARAMETER
#define INDEXED_INT32 NVCLI_PARAMETER
#define INDEXED_BYTE NVCLI_PARAMETER
#define DUAL_IO NVCLI_PARAMETER
#define DUAL_IO_READ NVCLI_PARAMETER
#define DUAL_IO_ALIAS NVCLI_PARAMETER
#define SCALED NVCLI_PARAMETER
#define SCALED_CHANNEL NVCLI_PARAMETER
#define HEX NVCLI_PARAMETER
#define HEX_ZEROED NVCLI_PARAMETER
// The velocity readings are not listed: their codes carry the query's digit.
#define SCALED_QUERY(...)
// Motion rows carry the export's name and the command's text (both texts of a flag command).
#define NVCLI_COMMAND(Name, code, ...) {code, #Name, false},
#define MOTION_COMMAND NVCLI_COMMAND
#define MOTION_FLAG_COMMAND(Name, on, off, Path) {on, #Name, false}, {off, #Name, false},
#define MOTION_IO_COMMAND NVCLI_COMMAND
#define MOTION_OUTPUT_LEVEL NVCLI_COMMAND
#define MOTION_OPTIONAL_IO_COMMAND NVCLI_COMMAND
#define MOTION_OPTIONAL_VALUE_COMMAND NVCLI_COMMAND
#define MOTION_NUMBER_COMMAND NVCLI_COMMAND
#define MOTION_CHAR_COMMAND NVCLI_COMMAND
#define MOTION_CHAR_PAIR_COMMAND NVCLI_COMMAND
#define MOTION_CHAR_NUMBER_COMMAND NVCLI_COMMAND
