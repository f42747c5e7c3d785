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

/*
 * Each sends one command and returns 1 when the drive acknowledged it ("%"). Numbers
 * (inputs, outputs, sequences, register locations) are 8-bit and written in decimal;
 * characters (conditions, states, register names) are sent unchanged. The commands
 * marked "checks the connection" fail at once with 101 and an empty command text on a
 * node that is not connected; the others go through the retries and record the command.
 */

/** Sends "CJ" (commence jogging); checks the connection. */
NOLVIK_API int32_t WriteCommenceJogging(uint16_t node);
/** Sends "JD" (jog disable); checks the connection. */
NOLVIK_API int32_t WriteJogDisable(uint16_t node);
/** Sends "JE" (jog enable); checks the connection. */
NOLVIK_API int32_t WriteJogEnable(uint16_t node);
/** Sends "MD" (motor disable); checks the connection. */
NOLVIK_API int32_t WriteMotorDisable(uint16_t node);
/** Sends "ME" (motor enable); checks the connection. */
NOLVIK_API int32_t WriteMotorEnable(uint16_t node);
/** Sends "QE" (execute the queue); checks the connection. */
NOLVIK_API int32_t WriteQueueExecute(uint16_t node);
/** Sends "QK" (kill the queue); checks the connection. */
NOLVIK_API int32_t WriteQueueKill(uint16_t node);
/** Sends "RE" (restart the drive); checks the connection. */
NOLVIK_API int32_t WriteRestart(uint16_t node);
/** Sends "SA" (save parameters); checks the connection. */
NOLVIK_API int32_t WriteSaveParameters(uint16_t node);
/** Sends "SJ" (stop jogging); checks the connection. */
NOLVIK_API int32_t WriteStopJogging(uint16_t node);
/** Sends "TS" (time stamp); checks the connection. */
NOLVIK_API int32_t WriteTimeStamp(uint16_t node);
/** Sends "WM" (wait on move); checks the connection. */
NOLVIK_API int32_t WriteWaitonMove(uint16_t node);
/** Sends "WP" (wait position); checks the connection. */
NOLVIK_API int32_t WriteWaitPosition(uint16_t node);
/** Sends "PN" (probe on demand). */
NOLVIK_API int32_t WriteProbeonDemand(uint16_t node);

/** Sends "STD" for a nonzero flag, "ST" for zero (stop); checks the connection. */
NOLVIK_API int32_t WriteStop(uint16_t node, int32_t flag);
/** Sends "SKD" for a nonzero flag, "SK" for zero (stop and kill); checks the connection. */
NOLVIK_API int32_t WriteStopAndKill(uint16_t node, int32_t flag);
/** Sends "AR" for a nonzero flag, "AX" for zero (alarm reset). */
NOLVIK_API int32_t WriteAlarmReset(uint16_t node, int32_t flag);
/** Sends "HS1" for a nonzero flag, "HS0" for zero (hard-stop homing). */
NOLVIK_API int32_t WriteHardStopHoming(uint16_t node, int32_t flag);

/** Sends "EH<input><condition>", or "EHX..." for a nonzero flag (extended homing). */
NOLVIK_API int32_t WriteExtendedHoming(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "FE<input><condition>", or "FEX..." for a nonzero flag (follow encoder). */
NOLVIK_API int32_t WriteFollowEncoder(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "FM<input><condition>", or "FMX..." for a nonzero flag (feed to sensor, mask distance). */
NOLVIK_API int32_t WriteFeedtoSensorwithMaskDistance(uint16_t node, uint8_t input, char condition,
                                                     int32_t flag);
/** Sends "FS<input><condition>", or "FSX..." for a nonzero flag (feed to sensor). */
NOLVIK_API int32_t WriteFeedtoSensor(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "FY<input><condition>", or "FYX..." for a nonzero flag (feed to sensor, safety distance).
 */
NOLVIK_API int32_t WriteFeedtoSensorwithSafetyDistance(uint16_t node, uint8_t input, char condition,
                                                       int32_t flag);
/** Sends "HW<input><condition>", or "HWX..." for a nonzero flag (hand wheel). */
NOLVIK_API int32_t WriteHandWheel(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "SH<input><condition>", or "SHX..." for a nonzero flag (seek home). */
NOLVIK_API int32_t WriteSeekHome(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "TI<input><condition>", or "TIX..." for a nonzero flag (test input). */
NOLVIK_API int32_t WriteTestInput(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "WI<input><condition>", or "WIX..." for a nonzero flag (wait for input). */
NOLVIK_API int32_t WriteWaitforInput(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "FO<output><condition>", or "FOY..." for a nonzero flag (feed, then set output). */
NOLVIK_API int32_t WriteFeedtoLengthandSetOutput(uint16_t node, uint8_t output, char condition,
                                                 int32_t flag);
/** Sends "SO<output><condition>", or "SOY..." for a nonzero flag (set output). */
NOLVIK_API int32_t WriteSetOutput(uint16_t node, uint8_t output, char condition, int32_t flag);
/** Sends "IH<output>", or "IHY<output>" for a nonzero flag (output high at once). */
NOLVIK_API int32_t WriteImmediateHighOutput(uint16_t node, uint8_t output, int32_t flag);
/** Sends "IL<output>", or "ILY<output>" for a nonzero flag (output low at once). */
NOLVIK_API int32_t WriteImmediateLowOutput(uint16_t node, uint8_t output, int32_t flag);

/** Sends "FC<input><condition>" ("FCX..." for a nonzero flag); bare "FC" when either pointer is
 * null. */
NOLVIK_API int32_t WriteFeedtoLengthwithSpeedChange(uint16_t node, const uint8_t* input,
                                                    const char* condition, int32_t flag);
/** Sends "OI<input><condition>" ("OIX..." for a nonzero flag); bare "OI" when either pointer is
 * null. */
NOLVIK_API int32_t WriteOnInput(uint16_t node, const uint8_t* input, const char* condition,
                                int32_t flag);
/** Sends "RC<input><condition>" ("RCX..." for a nonzero flag); bare "RC" when either pointer is
 * null. */
NOLVIK_API int32_t WriteRegisterCounter(uint16_t node, const uint8_t* input, const char* condition,
                                        int32_t flag);
/** Sends "FL<distance>" (feed to length), or the bare "FL" when distance is null. */
NOLVIK_API int32_t WriteFeedtoLength(uint16_t node, const int32_t* distance);
/** Sends "FP<position>" (feed to position), or the bare "FP" when position is null. */
NOLVIK_API int32_t WriteFeedtoPosition(uint16_t node, const int32_t* position);
/** Sends "FH<value>" (find home). */
NOLVIK_API int32_t WriteFindHome(uint16_t node, int32_t value);
/** Sends "FD<input1><condition1><input2><condition2>" (feed to double sensor). */
NOLVIK_API int32_t WriteFeedtoDoubleSensor(uint16_t node, uint8_t input1, char condition1,
                                           uint8_t input2, char condition2);
/** Sends "OF<sequence>" (on fault run the sequence). */
NOLVIK_API int32_t WriteOnFault(uint16_t node, uint8_t sequence);
/** Sends "QX<sequence>" (load and execute the sequence). */
NOLVIK_API int32_t WriteQueueLoadAndExecute(uint16_t node, uint8_t sequence);
/** Sends "WT<time>" with two decimals (wait time). */
NOLVIK_API int32_t WriteWaitTime(uint16_t node, double wait_time);
/** Sends "SM<state>" (stop move). */
NOLVIK_API int32_t WriteStopMove(uint16_t node, char state);
/** Sends "WD<register>" (wait delay). */
NOLVIK_API int32_t WriteWaitDelay(uint16_t node, char name);
/** Sends "DR<register>" (data register for capture). */
NOLVIK_API int32_t WriteDataRegisterforCapture(uint16_t node, char name);
/** Sends "RI<register>" (register increment). */
NOLVIK_API int32_t WriteRegisterIncrement(uint16_t node, char name);
/** Sends "RD<register>" (register decrement). */
NOLVIK_API int32_t WriteRegisterDecrement(uint16_t node, char name);
/** Sends "CR<first><second>" (compare registers). */
NOLVIK_API int32_t WriteCompareRegisters(uint16_t node, char first, char second);
/** Sends "RM<first><second>" (register move). */
NOLVIK_API int32_t WriteRegisterMove(uint16_t node, char first, char second);
/** Sends "R+<first><second>" (register add). */
NOLVIK_API int32_t WriteRegisterAdd(uint16_t node, char first, char second);
/** Sends "R-<first><second>" (register subtract). */
NOLVIK_API int32_t WriteRegisterSubstract(uint16_t node, char first, char second);
/** Sends "R*<first><second>" (register multiply). */
NOLVIK_API int32_t WriteRegisterMultiply(uint16_t node, char first, char second);
/** Sends "R/<first><second>" (register divide). */
NOLVIK_API int32_t WriteRegisterDivide(uint16_t node, char first, char second);
/** Sends "R&<first><second>" (register and). */
NOLVIK_API int32_t WriteRegisterAnd(uint16_t node, char first, char second);
/** Sends "R|<first><second>" (register or). */
NOLVIK_API int32_t WriteRegisterOr(uint16_t node, char first, char second);
/** Sends "RR<register><location>" (register read). */
NOLVIK_API int32_t WriteRegisterRead(uint16_t node, char name, uint8_t location);
/** Sends "RW<register><location>" (register write). */
NOLVIK_API int32_t WriteRegisterWrite(uint16_t node, char name, uint8_t location);
/** Sends "TR<register><value>" (test register). */
NOLVIK_API int32_t WriteTestRegister(uint16_t node, char name, int32_t value);
/** Sends "RL<register><value>" for a nonzero flag, "RX<register><value>" for zero (register load).
 */
NOLVIK_API int32_t WriteRegisterLoad(uint16_t node, char name, int32_t value, int32_t flag);
/**
 * Sends "RL<register>" for a nonzero flag, "RX<register>" for zero, and stores the decimal
 * after "RL<register>=" / "RX<register>=" as unsigned 32 bits (a negative value as its bit
 * pattern); 0 after a failure. Returns 0 when value is null.
 */
NOLVIK_API int32_t ReadRegisterLoad(uint16_t node, char name, uint32_t* value, int32_t flag);

/* ===== Motion composites ===== */

/*
 * Each sends a fixed sequence of commands, one after the other, and returns 1 when all
 * were acknowledged. A null pointer leaves its value out (its command is not sent).
 * The first failed command ends the sequence: nothing after it is sent, and the
 * last-error record is the one that command left. Profile values are sent with three
 * decimals; "profile" below is the SetP2PProfile sequence. Moves, feeds and homing use
 * their plain forms, never the X/Y forms.
 */

/** Sends "ME" for a nonzero flag, "MD" for zero; checks the connection. */
NOLVIK_API int32_t DriveEnable(uint16_t node, int32_t flag);
/** Sends "VE", "AC", "DE" for the values given, in that order; checks the connection. */
NOLVIK_API int32_t SetP2PProfile(uint16_t node, const double* velocity, const double* acceleration,
                                 const double* deceleration);
/** Sends "JA" (acceleration), "JL" (deceleration), "JS" (speed), in that order, for the values
 * given; checks the connection. */
NOLVIK_API int32_t SetJogProfile(uint16_t node, const double* speed, const double* acceleration,
                                 const double* deceleration);
/** Sends the profile, then "FL<distance>". */
NOLVIK_API int32_t RelMove(uint16_t node, int32_t distance, const double* velocity,
                           const double* acceleration, const double* deceleration);
/** Sends the profile, then "FP<position>". */
NOLVIK_API int32_t AbsMove(uint16_t node, int32_t position, const double* velocity,
                           const double* acceleration, const double* deceleration);
/** Sends the profile, "DI<distance>" when distance is given, then "FS<input><condition>". */
NOLVIK_API int32_t FeedtoSensor(uint16_t node, const int32_t* distance, uint8_t input,
                                char condition, const double* velocity, const double* acceleration,
                                const double* deceleration);
/**
 * Sends "DI<distance>" and "DC<change distance>" when given, the profile, "VC<changed
 * velocity>" when given, then "FC<input><condition>", or the bare "FC" when input or
 * condition is null.
 */
NOLVIK_API int32_t P2PMoveWithVelocityChange(uint16_t node, const int32_t* distance,
                                             const int32_t* change_distance, const uint8_t* input,
                                             const char* condition, const double* velocity,
                                             const double* changed_velocity,
                                             const double* acceleration,
                                             const double* deceleration);
/** Sends "DI" and "DC" when given, the profile, then "FO<output><condition>". */
NOLVIK_API int32_t P2PMoveAndSetOutput(uint16_t node, const int32_t* distance,
                                       const int32_t* change_distance, uint8_t output,
                                       char condition, const double* velocity,
                                       const double* acceleration, const double* deceleration);
/** Sends the profile, then "FD<input1><condition1><input2><condition2>". */
NOLVIK_API int32_t FeedtoDoubleSensor(uint16_t node, uint8_t input1, char condition1,
                                      uint8_t input2, char condition2, const double* velocity,
                                      const double* acceleration, const double* deceleration);
/** Sends the profile, "DI<distance>" and "DC<mask distance>" when given, then
 * "FM<input><condition>". */
NOLVIK_API int32_t FeedtoSensorWithMaskDistance(uint16_t node, const int32_t* distance,
                                                const int32_t* mask_distance, uint8_t input,
                                                char condition, const double* velocity,
                                                const double* acceleration,
                                                const double* deceleration);
/** Sends the profile, then "SH<input><condition>". */
NOLVIK_API int32_t SeekHome(uint16_t node, uint8_t input, char condition, const double* velocity,
                            const double* acceleration, const double* deceleration);
/**
 * Sends the homing values given - "HV1".."HV3", "HA1".."HA3", "HL1".."HL3", index then
 * value ("HV110.500") - then "EH<input><condition>".
 */
NOLVIK_API int32_t ExtendedSeekHome(uint16_t node, uint8_t input, char condition,
                                    const double* velocity1, const double* velocity2,
                                    const double* velocity3, const double* acceleration1,
                                    const double* acceleration2, const double* acceleration3,
                                    const double* deceleration1, const double* deceleration2,
                                    const double* deceleration3);
/** Sends the homing values given (as ExtendedSeekHome), then "HS1" for a nonzero flag, "HS0" for
 * zero. */
NOLVIK_API int32_t HardStopHoming(uint16_t node, int32_t flag, const double* velocity1,
                                  const double* velocity2, const double* velocity3,
                                  const double* acceleration1, const double* acceleration2,
                                  const double* acceleration3, const double* deceleration1,
                                  const double* deceleration2, const double* deceleration3);
/**
 * Sends "SO<output><condition>", then "SO..." for each further pair whose two pointers
 * are both given (a pair with a null pointer is skipped), in argument order.
 */
NOLVIK_API int32_t SetDriveOutput(uint16_t node, uint8_t output, char condition,
                                  const uint8_t* output2, const char* condition2,
                                  const uint8_t* output3, const char* condition3,
                                  const uint8_t* output4, const char* condition4,
                                  const uint8_t* output5, const char* condition5,
                                  const uint8_t* output6, const char* condition6);

/* ===== Status word ===== */

/*
 * The status word is read afresh ("SC", hexadecimal after "SC=") on every call. A bit
 * query returns 1 when its bit is set, 0 when it is clear and 0 when the read failed
 * (tell the two apart with GetLastErrorInfo or ReadStatusCode). Bits 16 and above are
 * never tested.
 */

/** Stores the status word in *value (0 after a failure). Returns 0 when value is null. */
NOLVIK_API int32_t ReadStatusCode(uint16_t node, uint32_t* value);
/** Status bit 0 (0x0001): motor enabled. */
NOLVIK_API int32_t IsMotorEnabled(uint16_t node);
/** Status bit 1 (0x0002): sampling. */
NOLVIK_API int32_t IsSampling(uint16_t node);
/** Status bit 2 (0x0004): drive fault. */
NOLVIK_API int32_t IsInFault(uint16_t node);
/** Status bit 3 (0x0008): in position. */
NOLVIK_API int32_t IsInPosition(uint16_t node);
/** Status bit 4 (0x0010): moving. */
NOLVIK_API int32_t IsMoving(uint16_t node);
/** Status bit 5 (0x0020): jogging. */
NOLVIK_API int32_t IsJogging(uint16_t node);
/** Status bit 6 (0x0040): stopping. */
NOLVIK_API int32_t IsStopping(uint16_t node);
/** Status bit 7 (0x0080): waiting for an input. */
NOLVIK_API int32_t IsWaitingforInput(uint16_t node);
/** Status bit 8 (0x0100): saving parameters. */
NOLVIK_API int32_t IsSavingParam(uint16_t node);
/** Status bit 9 (0x0200): an alarm is present (the alarm words name it). */
NOLVIK_API int32_t IsInAlarm(uint16_t node);
/** Status bit 10 (0x0400): homing. */
NOLVIK_API int32_t IsHoming(uint16_t node);
/** Status bit 11 (0x0800): waiting for time. */
NOLVIK_API int32_t IsWaitingforTime(uint16_t node);
/** Status bit 12 (0x1000): running the wizard. */
NOLVIK_API int32_t IsRunningWizard(uint16_t node);
/** Status bit 13 (0x2000): checking the encoder. */
NOLVIK_API int32_t IsCheckingEncoder(uint16_t node);
/** Status bit 14 (0x4000): running a stored program. */
NOLVIK_API int32_t IsRunningStoredProgram(uint16_t node);
/** Status bit 15 (0x8000): initializing, or servo ready. */
NOLVIK_API int32_t IsInitializingOrServoReady(uint16_t node);

/* ===== Alarm words ===== */

/*
 * The alarm words are read afresh on every call: the main word with "AL", further words
 * with "AL<channel>" (channel 1 holds the NSeries alarms); every reply is hexadecimal
 * after "AL=". A bit query returns 1 when its bit is set, 0 when it is clear and 0 when
 * the read failed.
 */

/** Stores the main alarm word ("AL") in *value (0 after a failure). Returns 0 when value is null.
 */
NOLVIK_API int32_t ReadAlarmCode(uint16_t node, uint32_t* value);
/** Stores the word of "AL<channel>" (channel in decimal, "AL0" for 0) in *value; as ReadAlarmCode.
 */
NOLVIK_API int32_t ReadAlarmCodeWithChannel(uint16_t node, uint8_t channel, uint32_t* value);
/** Main alarm word bit 0 (0x0001): position limit. */
NOLVIK_API int32_t IsInAlarmPositionLimit(uint16_t node);
/** Main alarm word bit 1 (0x0002): counter-clockwise limit. */
NOLVIK_API int32_t IsInAlarmCCWLimit(uint16_t node);
/** Main alarm word bit 2 (0x0004): clockwise limit. */
NOLVIK_API int32_t IsInAlarmCWLimit(uint16_t node);
/** Main alarm word bit 3 (0x0008): over temperature. */
NOLVIK_API int32_t IsInAlarmOverTemp(uint16_t node);
/** Main alarm word bit 5 (0x0020): over voltage. */
NOLVIK_API int32_t IsInAlarmOverVoltage(uint16_t node);
/** Main alarm word bit 6 (0x0040): under voltage. */
NOLVIK_API int32_t IsInAlarmUnderVoltage(uint16_t node);
/** Main alarm word bit 7 (0x0080): over current. */
NOLVIK_API int32_t IsInAlarmOverCurrent(uint16_t node);
/** Main alarm word bit 9 (0x0200): encoder fault. */
NOLVIK_API int32_t IsInAlarmEncoderFault(uint16_t node);
/** Main alarm word bit 10 (0x0400): communication error. */
NOLVIK_API int32_t IsInAlarmCommError(uint16_t node);
/** Main alarm word bit 11 (0x0800): bad flash. */
NOLVIK_API int32_t IsInAlarmBadFlash(uint16_t node);
/** Main alarm word bit 12 (0x1000): move while disabled (general drives). */
NOLVIK_API int32_t IsInAlarmMoveWhileDisabled(uint16_t node);
/** Main alarm word bit 14 (0x4000): blank stored segment. */
NOLVIK_API int32_t IsInAlarmBlankStoredSegment(uint16_t node);
/** Main alarm word bit 15 (0x8000): move while disabled (NSeries drives). */
NOLVIK_API int32_t IsInAlarmMoveWhileDisabledNSeries(uint16_t node);
/** "AL1" word bit 0 (0x0001): AC power phase lost. */
NOLVIK_API int32_t IsInAlarmACPowerPhasseLostNSeries(uint16_t node);
/** "AL1" word bit 1 (0x0002): safe torque off. */
NOLVIK_API int32_t IsInAlarmSafeTorqueOffNSeries(uint16_t node);
/** "AL1" word bit 3 (0x0008): velocity limit. */
NOLVIK_API int32_t IsInAlarmVelocityLimitNSeries(uint16_t node);
/** "AL1" word bit 4 (0x0010): voltage warning. */
NOLVIK_API int32_t IsInAlarmVoltageWarningNSeries(uint16_t node);

/* ===== Watchdog ===== */

/*
 * ReadWatchDogEnable, ReadWatchDogTimeOut, WriteWatchDogTimeOut and ReadWatchDogConfig
 * take the node ID as 8 bits. The readers return 0 when an out-pointer is null.
 */

/** Sends "ZE"; *enabled is 1 when the low 8 bits of the answer equal 1, else 0 (also after a
 * failure). */
NOLVIK_API int32_t ReadWatchDogEnable(uint8_t node, int32_t* enabled);
/** Sends "ZE1" for a nonzero flag, "ZE0" for zero; checks the connection. */
NOLVIK_API int32_t WriteWatchDogEnable(uint16_t node, int32_t flag);
/** Sends "ZS"; *timeout receives the low 16 bits of the decimal answer (0 after a failure). */
NOLVIK_API int32_t ReadWatchDogTimeOut(uint8_t node, uint16_t* timeout);
/** Sends "ZS<timeout>" with the time-out's low 16 bits. */
NOLVIK_API int32_t WriteWatchDogTimeOut(uint8_t node, int32_t timeout);
/** Sends "ZA"; *flag receives bit 8 of the answer, *value its low 8 bits (0 and 0 after a failure).
 */
NOLVIK_API int32_t ReadWatchDogConfig(uint8_t node, int32_t* flag, uint8_t* value);
/** Sends "ZA" with (256 for a nonzero flag, else 0) plus the value, in decimal. */
NOLVIK_API int32_t WriteWatchDogConfig(uint16_t node, int32_t flag, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif /* NOLVIK_H */
