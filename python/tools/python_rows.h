/* Row macros that turn every row of a drive table into one Python tuple.
 *
 * generate_exports.py includes this before each table (every table #undefs its macros
 * at its end) and runs the preprocessor over the lot.
 * Each row becomes ("KIND", "Name", fields...), where Name is the table's own name:
 * the parameter stem for catalogue rows, the export name for motion and bit rows. */

#define REAL(Name, code) ("REAL", #Name, code),
#define INT32(Name, code) ("INT32", #Name, code),
#define BYTE(Name, code, base) ("BYTE", #Name, code),
#define READ_BYTE(Name, code, base) ("READ_BYTE", #Name, code),
#define READ_UNSIGNED(Name, code, base) ("READ_UNSIGNED", #Name, code),
#define READ_HEX_BYTE(Name, code) ("READ_HEX_BYTE", #Name, code),
#define INDEXED_REAL(Name, code, Index) ("INDEXED_REAL", #Name, code),
#define INDEXED_INT32(Name, code) ("INDEXED_INT32", #Name, code),
#define INDEXED_BYTE(Name, code, base) ("INDEXED_BYTE", #Name, code),
#define DUAL_IO(Name, code) ("DUAL_IO", #Name, code),
#define DUAL_IO_READ(Name, code) ("DUAL_IO_READ", #Name, code),
#define DUAL_IO_ALIAS(Name, code, Other) ("DUAL_IO_ALIAS", #Name, code),
#define SCALED(Name, code, factor, reading, unit) ("SCALED", #Name, code),
#define SCALED_CHANNEL(Name, code, factor) ("SCALED_CHANNEL", #Name, code),
#define SCALED_QUERY(Name, query, code, factor, reading, unit) ("SCALED_QUERY", #Name, code),
#define HEX(Name, code, reading) ("HEX", #Name, code),
#define HEX_ZEROED(Name, code, reading) ("HEX_ZEROED", #Name, code),

#define MOTION_COMMAND(Name, Text, Path) ("MOTION_COMMAND", #Name, Text),
#define MOTION_FLAG_COMMAND(Name, OnText, OffText, Path) \
  ("MOTION_FLAG_COMMAND", #Name, OnText " / " OffText),
#define MOTION_IO_COMMAND(Name, Code, Letter) ("MOTION_IO_COMMAND", #Name, Code),
#define MOTION_OUTPUT_LEVEL(Name, Code) ("MOTION_OUTPUT_LEVEL", #Name, Code),
#define MOTION_OPTIONAL_IO_COMMAND(Name, Code) ("MOTION_OPTIONAL_IO_COMMAND", #Name, Code),
#define MOTION_OPTIONAL_VALUE_COMMAND(Name, Code) ("MOTION_OPTIONAL_VALUE_COMMAND", #Name, Code),
#define MOTION_NUMBER_COMMAND(Name, Code) ("MOTION_NUMBER_COMMAND", #Name, Code),
#define MOTION_CHAR_COMMAND(Name, Code) ("MOTION_CHAR_COMMAND", #Name, Code),
#define MOTION_CHAR_PAIR_COMMAND(Name, Code) ("MOTION_CHAR_PAIR_COMMAND", #Name, Code),
#define MOTION_CHAR_NUMBER_COMMAND(Name, Code) ("MOTION_CHAR_NUMBER_COMMAND", #Name, Code),

#define STATUS_BIT(Name, Mask, name, text) ("STATUS_BIT", #Name, "SC", Mask, name, text),
#define ALARM_BIT(Name, Command, Mask, name, text) ("ALARM_BIT", #Name, Command, Mask, name, text),
