/**
 * @file nolvik.h
 * @brief Control networked stepper and servo drives over UDP or TCP in the Vexl command
 * language.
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
 *  - All exports may be called from any thread (Open not from a callback). Commands run
 *    on the calling thread; one command attempt runs at a time in the whole process,
 *    unless the host asks for one at a time per drive (NolvikSetParallelDrives) or runs a
 *    batch (NolvikExecuteMany).
 *  - The connect, close and data-received callbacks run on a library thread; the
 *    data-sent callback runs on the thread that sent the command, so in parallel mode and
 *    during a batch it may run on several host threads at once. NolvikCallbackNode tells a
 *    callback which drive its event is for. Once an On... call returns, the function it
 *    replaced is never called again.
 *  - The library may be unloaded (dlclose) only when no host thread is inside it: no export
 *    running, no callback running. At unload and at process exit no further callback
 *    starts; Close is run for connections still open.
 */
/**
 * @mainpage Nolvik API reference
 * Every export of nolvik.h, grouped by family under Modules (from the library settings to
 * the watchdog); the file page lists the conventions they share. The user's guide,
 * docs/guide.md, explains the concepts, the lifecycle, threads, time-outs and retries, and
 * what each error code means.
 */
#ifndef NOLVIK_H
#define NOLVIK_H

#include <stdint.h>

/** Major version of this header and of the library built with it; a new major version
 * changes the SONAME (libnolvik.so.MAJOR). */
#define NOLVIK_VERSION_MAJOR 0
/** Minor version: raised for new exports, which older libraries of the same major lack. */
#define NOLVIK_VERSION_MINOR 3
/** Patch version: raised for fixes that change no declaration. */
#define NOLVIK_VERSION_PATCH 0

/** Marks an export of the library (default visibility while the library itself is built). */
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
  int32_t length;     /**< number of bytes stored in data */
  uint8_t data[1500]; /**< the bytes, not zero-terminated */
} NolvikCommandRecord;

/* ===== Library settings and callbacks ===== */
/**
 * @defgroup settings Library settings and callbacks
 * @{
 */

/** Sets how long one attempt of a command waits for its reply (default 30 ms). Once any byte of
 * a reply has arrived the attempt waits up to twice this time. The value is stored unchanged;
 * a negative value waits like 0. Takes effect at the next attempt; any thread.
 * @param milliseconds the time-out in milliseconds */
NOLVIK_API void SetExecuteTimeOut(int32_t milliseconds);
/** Returns the execute time-out.
 * @return the time-out in milliseconds, as last set (30 after load). */
NOLVIK_API int32_t GetExecuteTimeOut(void);
/** Sets the number of attempts per command, 1 to 10 (default 1). A failed attempt is repeated
 * after a pause of 1, 2, ... ms. Values outside 1 to 10 are ignored and the setting keeps its
 * value. Do not retry relative moves: an attempt whose acknowledgement was lost would be
 * executed again.
 * @param count the number of attempts, 1 to 10 */
NOLVIK_API void SetExecuteRetryTimes(uint8_t count);
/** Returns the number of attempts per command.
 * @return the count, 1 to 10 (1 after load). */
NOLVIK_API uint8_t GetExecuteRetryTimes(void);
/** Switches the data-sent callback: it fires only while this flag equals 1 (default 0).
 * @param flag 1 to fire the callback; any other value (2 included) silences it */
NOLVIK_API void SetTriggerSendEvent(int32_t flag);
/** Switches the data-received callback: it fires only while this flag equals 1 (default 0).
 * @param flag 1 to fire the callback; any other value silences it */
NOLVIK_API void SetTriggerReceiveEvent(int32_t flag);
/** Sets whether a dropped TCP drive is reconnected at its next command (default on). The
 * reconnect runs on the thread of that command, waits up to 100 ms for the connection and
 * prepares the drive's reply format again. It works only after a TCP Open in which every drive
 * connected, until the next Close.
 * @param flag nonzero to reconnect, 0 to leave dropped drives down */
NOLVIK_API void SetTCPAutoReconnect(int32_t flag);
/** Registers the data-sent callback, replacing an earlier one. It runs on the thread that sent
 * the frame, after every send the socket accepted (each attempt of a retried command, Ping and
 * WakeUp included), while SetTriggerSendEvent(1). In parallel mode (NolvikSetParallelDrives)
 * and during NolvikExecuteMany it may run on several host threads at once. Like every On...
 * call, it returns once no call of the function it replaces is running on another thread, so
 * the host may free that function at once; made from inside a callback it waits for nothing
 * (those calls may wait for this one), and calls of the old function may still be running.
 * @param callback the host function, or null to remove it */
NOLVIK_API void OnDataSend(NolvikCallback callback);
/** Registers the data-received callback, replacing an earlier one. It runs on the library's
 * callback thread once for every datagram and every frame assembled from a TCP stream that was
 * stored in a drive's receive buffer, while SetTriggerReceiveEvent(1). Inside it,
 * GetLastCommandReceived for the node NolvikCallbackNode gives that receipt. At most 256
 * notifications wait for the callback thread; past that the oldest data-received ones are
 * dropped (connect and close notifications never are), and Close drops those still waiting.
 * @param callback the host function, or null to remove it */
NOLVIK_API void OnDataReceive(NolvikCallback callback);
/** Registers the connect callback, replacing an earlier one. It runs on the library's callback
 * thread each time a TCP connection comes up (at Open and at a reconnect), after the drive's
 * connection flag was set. UDP never fires it.
 * @param callback the host function, or null to remove it */
NOLVIK_API void OnConnect(NolvikCallback callback);
/** Registers the close callback, replacing an earlier one. It runs on the library's callback
 * thread when a connected TCP drive goes down and for every UDP client that stops; those of a
 * Close have run when Close returns, unless Close was called from a callback. Close waits for
 * the callback running at that moment and the close callbacks it causes, not for the
 * data-received notifications still waiting.
 * @param callback the host function, or null to remove it */
NOLVIK_API void OnClose(NolvikCallback callback);
/** Releases a text block handed out by the library (free() does the same).
 * @param text the block, or null (ignored) */
NOLVIK_API void DeleteString(char* text);

/** @} */

/* ===== Last-error record ===== */
/**
 * @defgroup last_error Last-error record
 * @{
 */

/** Copies the last-error record into *info. The two text fields receive new 255-byte blocks from
 * malloc, zero-terminated (texts of 255 characters or more are cut to 254); free both with
 * DeleteString or free(). Each call allocates two new blocks. The record is shared by all
 * threads: with commands on several threads it describes whichever failure came last.
 * @param[out] info receives the code (0 when nothing failed since load), the command text and
 *        the description; null does nothing and allocates nothing */
NOLVIK_API void GetLastErrorInfo(NolvikErrorInfo* info);

/** @} */

/* ===== Drive list ===== */
/**
 * @defgroup drive_list Drive list
 * @{
 */

/** Appends a drive address to the drive list; its node ID is its position (from 1). The text is
 * kept byte for byte and not checked (normally a dotted IPv4 address).
 * @param address the address text
 * @return 1 when added; 0 with 114 in the record while every listed drive is connected, 0 with
 *        115 for an address already listed, 0 for a null address (record unchanged). */
NOLVIK_API int32_t AddAxis(const char* address);
/** Empties the drive list. Connections are left as they are until the next Open or Close: call
 * Close first.
 * @return 1. */
NOLVIK_API int32_t ClearAllAxes(void);
/** Returns the number of listed drives.
 * @return the count (its low 16 bits). */
NOLVIK_API int32_t GetAxesCount(void);
/** Gives the number of drives and the addresses joined by "|" ("a|b|c", empty for no drives).
 * With either pointer null nothing is written or allocated.
 * @param[out] count receives the number of drives (low 16 bits)
 * @param[out] text receives a new block with the addresses; release it with DeleteString, also
 *        when empty */
NOLVIK_API void GetIPAddressListString(uint16_t* count, char** text);
/** Tells whether drives are listed and every one is connected.
 * @return 1 when the list is not empty and every drive is connected, else 0. */
NOLVIK_API int32_t IsOpen(void);
/** Tells whether one drive is connected. In TCP mode, with auto-reconnect on, a dropped drive is
 * first reconnected on this thread (up to 100 ms and the reply-format preparation).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when connected; 0 when not (record unchanged, or 100 when a reconnect failed), 0
 *        with 113 for node 0 or a node beyond the list. */
NOLVIK_API int32_t IsOpenByNodeID(uint16_t node);

/** @} */

/* ===== Connections ===== */
/**
 * @defgroup connections Connections
 * @{
 */

/** Connects every listed drive, one after the other, waiting up to 20 ms for each. UDP mode
 * binds one local port per drive (7777 upwards, kept in the port list from run to run) towards
 * the drive's port 7775; TCP mode connects to port 7776. Connections of an earlier Open are
 * closed first. Call it from the host's own threads, not from a callback.
 * @param mode 0 for UDP, any other value for TCP
 * @return 1 when every drive connected; 0 with 100 in the record otherwise (no drives listed,
 *        or a description naming each drive that did not connect; the others stay connected and
 *        usable). */
NOLVIK_API int32_t Open(int32_t mode);
/** Closes every connection that any earlier Open left, in either mode, and clears every
 * connection flag. It waits for a command in progress
 * on another thread to end; commands not yet started wait behind it. It returns once the close
 * callbacks it causes have run, and once the library's threads have stopped; called from a
 * callback, it leaves both to the callback thread, and they follow just after it returns. Safe
 * to call twice, before any Open and from a callback.
 * @return 1. */
NOLVIK_API int32_t Close(void);
/** Brings every listed drive into the reply format the library reads. For each drive in node
 * order: "PR" is read and, when bit 2 is clear or bit 3 set, rewritten with bit 2 set and bit 3
 * clear; "IF" is read and "IFH" sent when it answers "D". A nonzero save then sends "SA" to
 * every drive and waits 500 ms. Runs on the calling thread.
 * @param save nonzero to save the drives' parameters as well
 * @return 1 when every drive answered; 0 at the first drive whose "PR" or "IF" query failed
 *        (cause in the record; later drives untouched, nothing saved). */
NOLVIK_API int32_t SetCommParam(int32_t save);

/** @} */

/* ===== Raw commands and diagnostics ===== */
/**
 * @defgroup raw Raw commands and diagnostics
 * @{
 */

/** Sends one Vexl command without waiting for the reply and without retries. The reply, if any,
 * lands in the drive's receive buffer (GetLastCommandReceived). It does not take the
 * process-wide command lock, so its reply can be taken by a command another thread is running
 * on the same drive.
 * @param node the drive's node ID (its low 16 bits are used)
 * @param command the command text, e.g. "ME"; null counts as empty
 * @return 1 when sent; 0 with 101 (not connected), 105 (empty command) or 116 (refused by the
 *        socket, longer than 1497 characters, or holding a carriage return or a zero byte,
 *        which would split the frame; nothing is sent). */
NOLVIK_API int32_t SendVexlCommand(int32_t node, const char* command);
/** Executes one Vexl command with the time-out and retries and hands out its reply text. Any
 * framed reply ends the wait: "%", a value ("AC=25.000"), busy "*" (112) or a refusal "?..."
 * (103 with the drive's text).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param command the command text, e.g. "AC"; null counts as empty. A text holding a carriage
 *        return or a zero byte, or longer than 1497 characters, is refused with 116 unsent.
 * @param[out] reply receives a new block with the reply text (without frame bytes), also after
 *        a failure (then empty, or the busy or refusal text); release it with DeleteString
 * @return 1 when the drive answered with an acknowledgement or a value; 0 on failure (cause in
 *        the last-error record). 0 also for a null reply, without sending anything. */
NOLVIK_API int32_t ExecuteVexlCommand(uint16_t node, const char* command, char** reply);
/** Sends the Ping request (one attempt, no retries) and decodes the first 12 bytes of the reply.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] word receives the reply word (bytes 2 to 5, most significant first)
 * @param[out] address receives a new block with bytes 6 to 11 as "00-1A-2B-3C-4D-5E"; release
 *        it with DeleteString
 * @return 1 when decoded; 0 on failure (cause in the last-error record). Neither output is
 *        written then. 0 also when either pointer is null, without sending anything. */
NOLVIK_API int32_t Ping(uint16_t node, int32_t* word, char** address);
/** Sends the wake-up request (one attempt, no retries); any reply of 3 or more bytes counts.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive answered; 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WakeUp(uint16_t node);
/** Empties the node's receive buffer; node IDs without a buffer change nothing.
 * @param node the drive's node ID (its 1-based position in the drive list) */
NOLVIK_API void ClearInputBuffer(uint16_t node);
/** Copies the last frame or raw request sent to the node. A framed command is stored without its
 * two header bytes: "VE" gives 3 bytes "VE\r".
 * @param node the drive's node ID; a node without a buffer gives length 0
 * @param[out] record receives the length and the bytes (at most 1500)
 * @return 1; 0 for a null record. */
NOLVIK_API int32_t GetLastCommandSent(uint16_t node, NolvikCommandRecord* record);
/** Copies the node's receive buffer: the last reply, or what arrived since the last command
 * began. A framed reply is stored without its two header bytes, its final carriage return kept.
 * @param node the drive's node ID; a node without a buffer gives length 0
 * @param[out] record receives the length and the bytes (at most 1500)
 * @return 1; 0 for a null record. */
NOLVIK_API int32_t GetLastCommandReceived(uint16_t node, NolvikCommandRecord* record);

/** @} */

/* ===== Catalogue: motion profile and positioning ===== */
/**
 * @defgroup cat_motion Catalogue: motion profile and positioning
 * Every catalogue export sends at most one command and returns 1 on success, 0 on
 * failure. Writes send the code and the value and require the reply "%". Reads send the
 * code and convert the text after "<code>="; integer outputs are 0 after a failed read
 * (the hex counters of the immediate readings keep theirs when the node is not
 * connected), real outputs keep their content. Indexed forms put the index right after
 * the code, the value right after the index ("HV21.500").
 * @{
 */

/** Reads "AC" acceleration rate (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAccelerationRate(uint16_t node, double* value);
/** Sets "AC" acceleration rate (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAccelerationRate(uint16_t node, double value);
/** Reads "DE" deceleration rate (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadDecelerationRate(uint16_t node, double* value);
/** Sets "DE" deceleration rate (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteDecelerationRate(uint16_t node, double value);
/** Reads "VE" velocity (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadVelocity(uint16_t node, double* value);
/** Sets "VE" velocity (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteVelocity(uint16_t node, double value);
/** Reads "AM" max acceleration (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadMaxAcceleration(uint16_t node, double* value);
/** Sets "AM" max acceleration (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteMaxAcceleration(uint16_t node, double value);
/** Reads "VM" maximum velocity (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadMaximumVelocity(uint16_t node, double* value);
/** Sets "VM" maximum velocity (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteMaximumVelocity(uint16_t node, double value);
/** Reads "VC" velocity change (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadVelocityChange(uint16_t node, double* value);
/** Sets "VC" velocity change (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteVelocityChange(uint16_t node, double value);
/** Reads "CS" change speed (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadChangeSpeed(uint16_t node, double* value);
/** Sets "CS" change speed (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteChangeSpeed(uint16_t node, double value);
/** Reads "DC" change distance (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadChangeDistance(uint16_t node, uint32_t* value);
/** Sets "DC" change distance (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteChangeDistance(uint16_t node, int32_t value);
/** Reads "DI" distance or position (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadDistanceOrPosition(uint16_t node, uint32_t* value);
/** Sets "DI" distance or position (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteDistanceOrPosition(uint16_t node, int32_t value);
/** Reads "SP" set position (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadSetPosition(uint16_t node, uint32_t* value);
/** Sets "SP" set position (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteSetPosition(uint16_t node, int32_t value);
/** Reads "JA" jog acceleration (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadJogAcceleration(uint16_t node, double* value);
/** Sets "JA" jog acceleration (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteJogAcceleration(uint16_t node, double value);
/** Reads "JL" jog deceleration (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadJogDeceleration(uint16_t node, double* value);
/** Sets "JL" jog deceleration (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteJogDeceleration(uint16_t node, double value);
/** Reads "JS" jog speed (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadJogSpeed(uint16_t node, double* value);
/** Sets "JS" jog speed (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteJogSpeed(uint16_t node, double value);
/** Reads "JM" jog mode (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadJogMode(uint16_t node, uint8_t* value);
/** Sets "JM" jog mode (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteJogMode(uint16_t node, uint8_t value);
/** Reads "JC" velocity mode second speed (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadVelocityModeSecondSpeed(uint16_t node, double* value);
/** Sets "JC" velocity mode second speed (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteVelocityModeSecondSpeed(uint16_t node, double value);
/** Reads "JC<index>" velocity mode second speed (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param index index, sent in decimal right after the code
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadVelocityModeSecondSpeedNSeries(uint16_t node, uint8_t index, double* value);
/** Sets "JC<index>" velocity mode second speed (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param index index, sent in decimal right after the code
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteVelocityModeSecondSpeedNSeries(uint16_t node, uint8_t index, double value);
/** Reads "HA<index>" homing acceleration (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param index index, sent in decimal right after the code
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadHomingAcceleration(uint16_t node, int32_t index, double* value);
/** Sets "HA<index>" homing acceleration (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param index index, sent in decimal right after the code
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteHomingAcceleration(uint16_t node, int32_t index, double value);
/** Reads "HL<index>" homing deceleration (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param index index, sent in decimal right after the code
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadHomingDeceleration(uint16_t node, int32_t index, double* value);
/** Sets "HL<index>" homing deceleration (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param index index, sent in decimal right after the code
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteHomingDeceleration(uint16_t node, int32_t index, double value);
/** Reads "HV<index>" homing velocity (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param index index, sent in decimal right after the code
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadHomingVelocity(uint16_t node, int32_t index, double* value);
/** Sets "HV<index>" homing velocity (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param index index, sent in decimal right after the code
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteHomingVelocity(uint16_t node, int32_t index, double value);
/** Reads "HO" homing offset (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadHomingOffset(uint16_t node, uint32_t* value);
/** Sets "HO" homing offset (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteHomingOffset(uint16_t node, int32_t value);
/** Reads "LM" software limit CCW (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadSoftwareLimitCCW(uint16_t node, uint32_t* value);
/** Sets "LM" software limit CCW (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteSoftwareLimitCCW(uint16_t node, int32_t value);
/** Reads "LP" software limit CW (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadSoftwareLimitCW(uint16_t node, uint32_t* value);
/** Sets "LP" software limit CW (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteSoftwareLimitCW(uint16_t node, int32_t value);

/** @} */

/* ===== Catalogue: current, power and regeneration ===== */
/**
 * @defgroup cat_current Catalogue: current, power and regeneration
 * @{
 */

/** Reads "CC" change current (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadChangeCurrent(uint16_t node, double* value);
/** Sets "CC" change current (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteChangeCurrent(uint16_t node, double value);
/** Reads "CA" change acceleration current (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadChangeAccelerationCurrent(uint16_t node, double* value);
/** Sets "CA" change acceleration current (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteChangeAccelerationCurrent(uint16_t node, double value);
/** Reads "CI" change idle current (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadChangeIdleCurrent(uint16_t node, double* value);
/** Sets "CI" change idle current (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteChangeIdleCurrent(uint16_t node, double value);
/** Reads "CP" change peak current (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadChangePeakCurrent(uint16_t node, double* value);
/** Sets "CP" change peak current (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteChangePeakCurrent(uint16_t node, double value);
/** Reads "CD" idle current delay time (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadIdleCurrentDelayTime(uint16_t node, double* value);
/** Sets "CD" idle current delay time (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteIdleCurrentDelayTime(uint16_t node, double value);
/** Reads "PC" power-up current (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadPowerupCurrent(uint16_t node, double* value);
/** Sets "PC" power-up current (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WritePowerupCurrent(uint16_t node, double value);
/** Reads "PA" power-up acceleration current (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadPowerupAccelerationCurrent(uint16_t node, double* value);
/** Sets "PA" power-up acceleration current (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WritePowerupAccelerationCurrent(uint16_t node, double value);
/** Reads "PI" power-up idle current (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadPowerupIdleCurrent(uint16_t node, double* value);
/** Sets "PI" power-up idle current (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WritePowerupIdleCurrent(uint16_t node, double value);
/** Reads "PP" power-up peak current (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadPowerupPeakCurrent(uint16_t node, double* value);
/** Sets "PP" power-up peak current (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WritePowerupPeakCurrent(uint16_t node, double value);
/** Reads "PM" power-up mode (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadPowerupMode(uint16_t node, uint8_t* value);
/** Sets "PM" power-up mode (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WritePowerupMode(uint16_t node, uint8_t value);
/** Reads "HC" hard stop current (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadHardStopCurrent(uint16_t node, double* value);
/** Sets "HC" hard stop current (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteHardStopCurrent(uint16_t node, double value);
/** Reads "HD" hard stop fault delay (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadHardStopFaultDelay(uint16_t node, uint32_t* value);
/** Sets "HD" hard stop fault delay (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteHardStopFaultDelay(uint16_t node, int32_t value);
/** Reads "GC" current command (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadCurrentCommand(uint16_t node, uint32_t* value);
/** Sets "GC" current command (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteCurrentCommand(uint16_t node, int32_t value);
/** Reads "BE" brake engage delay (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadBrakeEngageDelay(uint16_t node, double* value);
/** Sets "BE" brake engage delay (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteBrakeEngageDelay(uint16_t node, double value);
/** Reads "BD" brake disengage delay (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadBrakeDisengageDelay(uint16_t node, double* value);
/** Sets "BD" brake disengage delay (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteBrakeDisengageDelay(uint16_t node, double value);
/** Reads "LV" low voltage threshold (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadLowVoltageThreshold(uint16_t node, uint32_t* value);
/** Sets "LV" low voltage threshold (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteLowVoltageThreshold(uint16_t node, int32_t value);
/** Reads "VL" voltage limit (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadVoltageLimit(uint16_t node, uint32_t* value);
/** Sets "VL" voltage limit (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteVoltageLimit(uint16_t node, int32_t value);
/** Reads "ZC" regen resistor wattage (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadRegenResistorWattage(uint16_t node, uint32_t* value);
/** Sets "ZC" regen resistor wattage (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegenResistorWattage(uint16_t node, int32_t value);
/** Reads "ZR" regen resistor value (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadRegenResistorValue(uint16_t node, uint32_t* value);
/** Sets "ZR" regen resistor value (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegenResistorValue(uint16_t node, int32_t value);
/** Reads "ZT" regen resistor peak time (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadRegenResistorPeakTime(uint16_t node, uint32_t* value);
/** Sets "ZT" regen resistor peak time (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegenResistorPeakTime(uint16_t node, int32_t value);
/** Reads "DP" dumping power (unsigned 8-bit, automatic base).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadDumpingPower(uint16_t node, uint8_t* value);
/** Sets "DP" dumping power (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteDumpingPower(uint16_t node, uint8_t value);

/** @} */

/* ===== Catalogue: servo tuning and filters ===== */
/**
 * @defgroup cat_tuning Catalogue: servo tuning and filters
 * @{
 */

/** Reads "KP" proportional constant (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadProportionalConstant(uint16_t node, uint32_t* value);
/** Sets "KP" proportional constant (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteProportionalConstant(uint16_t node, int32_t value);
/** Reads "KI" integrator constant (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadIntegratorConstant(uint16_t node, uint32_t* value);
/** Sets "KI" integrator constant (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteIntegratorConstant(uint16_t node, int32_t value);
/** Reads "KD" differential constant (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadDifferentialConstant(uint16_t node, uint32_t* value);
/** Sets "KD" differential constant (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteDifferentialConstant(uint16_t node, int32_t value);
/** Reads "KE" differential filter (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadDifferentialFilter(uint16_t node, uint32_t* value);
/** Sets "KE" differential filter (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteDifferentialFilter(uint16_t node, int32_t value);
/** Reads "KC" overall servo filter (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadOverallServoFilter(uint16_t node, uint32_t* value);
/** Sets "KC" overall servo filter (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteOverallServoFilter(uint16_t node, int32_t value);
/** Reads "VP" velocity proportional constant (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadVelocityProportionalConstant(uint16_t node, uint32_t* value);
/** Sets "VP" velocity proportional constant (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteVelocityProportionalConstant(uint16_t node, int32_t value);
/** Reads "VI" velocity integrator constant (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadVelocityIntegratorConstant(uint16_t node, uint32_t* value);
/** Sets "VI" velocity integrator constant (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteVelocityIntegratorConstant(uint16_t node, int32_t value);
/** Reads "KV" velocity feedback constant (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadVelocityFeedbackConstant(uint16_t node, uint32_t* value);
/** Sets "KV" velocity feedback constant (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteVelocityFeedbackConstant(uint16_t node, int32_t value);
/** Reads "KF" velocity feedforward constant (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadVelocityFeedforwardConstant(uint16_t node, uint32_t* value);
/** Sets "KF" velocity feedforward constant (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteVelocityFeedforwardConstant(uint16_t node, int32_t value);
/** Reads "KK" inertia feedforward constant (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadInertiaFeedforwardConstant(uint16_t node, uint32_t* value);
/** Sets "KK" inertia feedforward constant (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteInertiaFeedforwardConstant(uint16_t node, int32_t value);
/** Reads "GG" global gain selection (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadGlobalGainSelection(uint16_t node, uint8_t* value);
/** Sets "GG" global gain selection (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteGlobalGainSelection(uint16_t node, uint8_t value);
/** Reads "KG" secondary global gain (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadSecondaryGlobalGain(uint16_t node, uint8_t* value);
/** Sets "KG" secondary global gain (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteSecondaryGlobalGain(uint16_t node, uint8_t value);
/** Reads "KJ" jerk filter frequency (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadJerkFilterFrequency(uint16_t node, uint32_t* value);
/** Sets "KJ" jerk filter frequency (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteJerkFilterFrequency(uint16_t node, int32_t value);
/** Reads "SF" step filter frequency (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadStepFilterFrequency(uint16_t node, uint32_t* value);
/** Sets "SF" step filter frequency (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteStepFilterFrequency(uint16_t node, int32_t value);
/** Reads "CF" anti resonance filter freq (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAntiResonanceFilterFreq(uint16_t node, uint32_t* value);
/** Sets "CF" anti resonance filter freq (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAntiResonanceFilterFreq(uint16_t node, int32_t value);
/** Reads "CG" anti resonance filter gain (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAntiResonanceFilterGain(uint16_t node, uint32_t* value);
/** Sets "CG" anti resonance filter gain (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAntiResonanceFilterGain(uint16_t node, int32_t value);
/** Reads "RO" anti-resonance on (yes/no).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] on receives 1 when the drive holds 1, else 0 (also after a failure)
 * @return 1 when the value was read; 0 on failure (cause in the last-error record). 0 also for
 *        a null on. */
NOLVIK_API int32_t ReadAntiResonanceOn(uint16_t node, int32_t* on);
/** Sets "RO" anti-resonance on: sends "RO1" or "RO0".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param on nonzero switches the filter on, 0 off
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAntiResonanceOn(uint16_t node, int32_t on);
/** Reads "HG" harmonic filter gain (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadHarmonicFilterGain(uint16_t node, uint32_t* value);
/** Sets "HG" harmonic filter gain (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteHarmonicFilterGain(uint16_t node, int32_t value);
/** Reads "HP" harmonic filter phase (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadHarmonicFilterPhase(uint16_t node, uint32_t* value);
/** Sets "HP" harmonic filter phase (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteHarmonicFilterPhase(uint16_t node, int32_t value);
/** Reads "TV" torque ripple (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadTorqueRipple(uint16_t node, double* value);
/** Sets "TV" torque ripple (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteTorqueRipple(uint16_t node, double value);
/** Reads "VR" velocity ripple (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadVelocityRipple(uint16_t node, double* value);
/** Sets "VR" velocity ripple (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteVelocityRipple(uint16_t node, double value);
/** Reads "LA" lead angle max value (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadLeadAngleMaxValue(uint16_t node, uint8_t* value);
/** Sets "LA" lead angle max value (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteLeadAngleMaxValue(uint16_t node, uint8_t value);
/** Reads "LS" lead angle speed (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadLeadAngleSpeed(uint16_t node, double* value);
/** Sets "LS" lead angle speed (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteLeadAngleSpeed(uint16_t node, double value);
/** Reads "PD" in position counts (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadInPositionCounts(uint16_t node, uint32_t* value);
/** Sets "PD" in position counts (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteInPositionCounts(uint16_t node, int32_t value);
/** Reads "PE" in position timing (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadInPositionTiming(uint16_t node, uint32_t* value);
/** Sets "PE" in position timing (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteInPositionTiming(uint16_t node, int32_t value);
/** Reads "PF" position fault (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadPositionFault(uint16_t node, uint32_t* value);
/** Sets "PF" position fault (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WritePositionFault(uint16_t node, int32_t value);
/** Reads "PL" position limit (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadPositionLimit(uint16_t node, uint32_t* value);
/** Sets "PL" position limit (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WritePositionLimit(uint16_t node, int32_t value);

/** @} */

/* ===== Catalogue: digital inputs and outputs ===== */
/**
 * @defgroup cat_io Catalogue: digital inputs and outputs
 * @{
 */

/** Reads "AI" alarm reset input (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAlarmResetInput(uint16_t node, uint8_t* value);
/** Sets "AI" alarm reset input (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAlarmResetInput(uint16_t node, uint8_t value);
/** Reads "AO" alarm output (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAlarmOutput(uint16_t node, uint8_t* value);
/** Sets "AO" alarm output (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAlarmOutput(uint16_t node, uint8_t value);
/** Reads "BO" brake output (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadBrakeOutput(uint16_t node, uint8_t* value);
/** Sets "BO" brake output (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteBrakeOutput(uint16_t node, uint8_t value);
/** Reads "MO" motion output (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadMotionOutput(uint16_t node, uint8_t* value);
/** Sets "MO" motion output (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteMotionOutput(uint16_t node, uint8_t value);
/** Reads "MO<output>" motion output (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param output output number, sent in decimal right after the code
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadMotionOutputNSeries(uint16_t node, uint8_t output, uint8_t* value);
/** Sets "MO<output>" motion output (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param output output number, sent in decimal right after the code
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteMotionOutputNSeries(uint16_t node, uint8_t output, uint8_t value);
/** Reads "SI" enable input usage (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadEnableInputUsage(uint16_t node, uint8_t* value);
/** Sets "SI" enable input usage (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteEnableInputUsage(uint16_t node, uint8_t value);
/** Reads "DL" define limits (unsigned 8-bit, automatic base).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadDefineLimits(uint16_t node, uint8_t* value);
/** Sets "DL" define limits (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteDefineLimits(uint16_t node, uint8_t value);
/** Reads "FI<input>" filter input (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal right after the code
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadFilterInput(uint16_t node, uint8_t input, uint32_t* value);
/** Sets "FI<input>" filter input (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal right after the code
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFilterInput(uint16_t node, uint8_t input, int32_t value);
/** Reads "FX" filter select inputs (unsigned 8-bit, automatic base).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadFilterSelectInputs(uint16_t node, uint8_t* value);
/** Sets "FX" filter select inputs (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFilterSelectInputs(uint16_t node, uint8_t value);
/** Reads "EI" input noise filter (unsigned 8-bit, automatic base).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadInputNoiseFilter(uint16_t node, uint8_t* value);
/** Sets "EI" input noise filter (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteInputNoiseFilter(uint16_t node, uint8_t value);
/** Reads "SD" set direction (unsigned 8-bit, base 2).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadSetDirection(uint16_t node, uint8_t* value);
/** Sets "SD" direction: sends "SD<number><letter>".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param number the number, sent in decimal
 * @param letter the character that follows, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteSetDirection(uint16_t node, uint8_t number, char letter);
/** Reads "TO" tach output (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadTachOutput(uint16_t node, uint32_t* value);
/** Sets "TO" tach output (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteTachOutput(uint16_t node, int32_t value);
/** Reads "AI" alarm reset input as two numbers split from one decimal value. The value's low 8
 * bits are split into their leading digit (10 when they begin with 10) and the rest: 23 gives
 * 2 and 3, 10 gives 10 and 0, 105 gives 10 and 5.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] first receives the first number; 0 after a failure
 * @param[out] second receives the second number; 0 after a failure
 * @return 1 when the value was read; 0 on failure (cause in the last-error record). 0 also when
 *        either pointer is null, without sending anything. */
NOLVIK_API int32_t ReadAlarmResetInputDualIO(uint16_t node, uint8_t* first, uint8_t* second);
/** Sets "AI" alarm reset input: sends the two numbers run together ("AI%d%d").
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first the first number, sent in decimal
 * @param second the second number, sent in decimal right after the first
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAlarmResetInputDualIO(uint16_t node, uint8_t first, uint8_t second);
/** Reads "AO" alarm output as two numbers split from one decimal value. The value's low 8 bits
 * are split into their leading digit (10 when they begin with 10) and the rest: 23 gives 2 and 3,
 * 10 gives 10 and 0, 105 gives 10 and 5.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] first receives the first number; 0 after a failure
 * @param[out] second receives the second number; 0 after a failure
 * @return 1 when the value was read; 0 on failure (cause in the last-error record). 0 also when
 *        either pointer is null, without sending anything. */
NOLVIK_API int32_t ReadAlarmOutputDualIO(uint16_t node, uint8_t* first, uint8_t* second);
/** Sets "AO" alarm output: sends the two numbers run together ("AO%d%d").
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first the first number, sent in decimal
 * @param second the second number, sent in decimal right after the first
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAlarmOutputDualIO(uint16_t node, uint8_t first, uint8_t second);
/** Reads "BO" brake output as two numbers split from one decimal value. The value's low 8 bits
 * are split into their leading digit (10 when they begin with 10) and the rest: 23 gives 2 and 3,
 * 10 gives 10 and 0, 105 gives 10 and 5.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] first receives the first number; 0 after a failure
 * @param[out] second receives the second number; 0 after a failure
 * @return 1 when the value was read; 0 on failure (cause in the last-error record). 0 also when
 *        either pointer is null, without sending anything. */
NOLVIK_API int32_t ReadBrakeOutputDualIO(uint16_t node, uint8_t* first, uint8_t* second);
/** Sets "BO" brake output: sends the two numbers run together ("BO%d%d").
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first the first number, sent in decimal
 * @param second the second number, sent in decimal right after the first
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteBrakeOutputDualIO(uint16_t node, uint8_t first, uint8_t second);
/** Reads "MO" motion output as two numbers split from one decimal value. The value's low 8 bits
 * are split into their leading digit (10 when they begin with 10) and the rest: 23 gives 2 and 3,
 * 10 gives 10 and 0, 105 gives 10 and 5.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] first receives the first number; 0 after a failure
 * @param[out] second receives the second number; 0 after a failure
 * @return 1 when the value was read; 0 on failure (cause in the last-error record). 0 also when
 *        either pointer is null, without sending anything. */
NOLVIK_API int32_t ReadMotionOutputDualIO(uint16_t node, uint8_t* first, uint8_t* second);
/** Sets "MO" motion output as a pair: sends "MO<first><second>". The same function as
 * WriteMotionOutputNSeries under a second name.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first the output number, sent in decimal
 * @param second the value, sent in decimal right after it
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteMotionOutputDualIO(uint16_t node, uint8_t first, uint8_t second);
/** Reads "SI" enable input usage as two numbers split from one decimal value. The value's low 8
 * bits are split into their leading digit (10 when they begin with 10) and the rest: 23 gives
 * 2 and 3, 10 gives 10 and 0, 105 gives 10 and 5.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] first receives the first number; 0 after a failure
 * @param[out] second receives the second number; 0 after a failure
 * @return 1 when the value was read; 0 on failure (cause in the last-error record). 0 also when
 *        either pointer is null, without sending anything. */
NOLVIK_API int32_t ReadEnableInputUsageDualIO(uint16_t node, uint8_t* first, uint8_t* second);
/** Sets "SI" enable input usage: sends the two numbers run together ("SI%d%d").
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first the first number, sent in decimal
 * @param second the second number, sent in decimal right after the first
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteEnableInputUsageDualIO(uint16_t node, uint8_t first, uint8_t second);
/** Reads "IS" input status, or "ISX" for a nonzero x_form; the answer is binary after "IS=".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the inputs as a bit pattern (base 2); 0 after a failure
 * @param x_form nonzero sends "ISX" (the X inputs), 0 "IS"
 * @return 1 when the value was read; 0 on failure (cause in the last-error record). 0 also for
 *        a null value, without sending anything. */
NOLVIK_API int32_t ReadInputStatus(uint16_t node, uint32_t* value, int32_t x_form);
/** Reads "IO" output status, or "IOY" for a nonzero y_form; the answer is binary after "IO=".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the outputs as a bit pattern (base 2, low 8 bits); 0 after a
 *        failure
 * @param y_form nonzero sends "IOY" (the Y outputs), 0 "IO"
 * @return 1 when the value was read; 0 on failure (cause in the last-error record). 0 also for
 *        a null value, without sending anything. */
NOLVIK_API int32_t ReadOutputStatus(uint16_t node, uint8_t* value, int32_t y_form);
/** Sets "IO" output status: sends "IO<value>", or "IOY<value>" for a nonzero y_form.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the outputs' value, 0 to 255, sent in decimal
 * @param y_form nonzero sends the "IOY" form, 0 the "IO" form
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteOutputStatus(uint16_t node, uint8_t value, int32_t y_form);

/** @} */

/* ===== Catalogue: analog input ===== */
/**
 * @defgroup cat_analog Catalogue: analog input
 * @{
 */

/** Reads "AD" analog deadband (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAnalogDeadband(uint16_t node, uint8_t* value);
/** Sets "AD" analog deadband (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAnalogDeadband(uint16_t node, uint8_t value);
/** Reads "AD<channel>" analog deadband (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param channel channel number, sent in decimal right after the code
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAnalogDeadbandWithChannel(uint16_t node, uint8_t channel, uint8_t* value);
/** Sets "AD<channel>" analog deadband (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param channel channel number, sent in decimal right after the code
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAnalogDeadbandWithChannel(uint16_t node, uint8_t channel, uint8_t value);
/** Reads "AF" analog filter (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAnalogFilter(uint16_t node, uint32_t* value);
/** Sets "AF" analog filter (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAnalogFilter(uint16_t node, int32_t value);
/** Reads "AG" analog velocity gain (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAnalogVelocityGain(uint16_t node, uint32_t* value);
/** Sets "AG" analog velocity gain (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAnalogVelocityGain(uint16_t node, int32_t value);
/** Reads "AN" analog torque gain (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAnalogTorqueGain(uint16_t node, double* value);
/** Sets "AN" analog torque gain (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAnalogTorqueGain(uint16_t node, double value);
/** Reads "AP" analog position gain (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAnalogPositionGain(uint16_t node, uint32_t* value);
/** Sets "AP" analog position gain (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAnalogPositionGain(uint16_t node, int32_t value);
/** Reads "AS" analog scaling (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAnalogScaling(uint16_t node, uint8_t* value);
/** Sets "AS" analog scaling (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAnalogScaling(uint16_t node, uint8_t value);
/** Reads "AT" analog threshold (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAnalogThreshold(uint16_t node, double* value);
/** Sets "AT" analog threshold (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAnalogThreshold(uint16_t node, double value);
/** Reads "AV" analog offset (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAnalogOffset(uint16_t node, double* value);
/** Sets "AV" analog offset (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAnalogOffset(uint16_t node, double value);
/** Reads "AV<channel>" analog offset (real).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param channel channel number, sent in decimal right after the code
 * @param[out] value receives the value in the drive's units; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadAnalogOffsetNSeries(uint16_t node, uint8_t channel, double* value);
/** Sets "AV<channel>" analog offset (real, three decimals).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param channel channel number, sent in decimal right after the code
 * @param value the value in the drive's units, sent with three decimals ("%.3f")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAnalogOffsetNSeries(uint16_t node, uint8_t channel, double value);
/** Reads "FA<input>" function of analog input (unsigned 8-bit, automatic base).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal right after the code
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadFunctionofAnalogInput(uint16_t node, uint8_t input, uint8_t* value);
/** Sets "FA<input>" function of analog input (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal right after the code
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFunctionofAnalogInput(uint16_t node, uint8_t input, uint8_t value);
/** Sends "AZ" analog zero (no value); a node that is not connected fails at once.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged the command ("%"); 0 on failure (cause in the
 *        last-error record). A node that is not connected gives 101 with an empty command text,
 *        without an attempt. */
NOLVIK_API int32_t WriteAnalogZero(uint16_t node);

/** @} */

/* ===== Catalogue: command source, pulse input, encoder and gearing ===== */
/**
 * @defgroup cat_source Catalogue: command source, pulse input, encoder and gearing
 * @{
 */

/** Reads "CM" command mode (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadCommandMode(uint16_t node, uint8_t* value);
/** Sets "CM" command mode (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteCommandMode(uint16_t node, uint8_t value);
/** Reads "CN" secondary command mode (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadSecondaryCommandMode(uint16_t node, uint8_t* value);
/** Sets "CN" secondary command mode (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteSecondaryCommandMode(uint16_t node, uint8_t value);
/** Reads "MS" control mode selection (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadControlModeSelection(uint16_t node, uint8_t* value);
/** Sets "MS" control mode selection (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteControlModeSelection(uint16_t node, uint8_t value);
/** Reads "PT" pulse type (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadPulseType(uint16_t node, uint8_t* value);
/** Sets "PT" pulse type (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WritePulseType(uint16_t node, uint8_t value);
/** Reads "PH" inhibition of pulse command (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadInhibitionOfPulseCommand(uint16_t node, uint32_t* value);
/** Sets "PH" inhibition of pulse command (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteInhibitionOfPulseCommand(uint16_t node, int32_t value);
/** Reads "TT" pulse complete timing (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadPulseCompleteTiming(uint16_t node, uint32_t* value);
/** Sets "TT" pulse complete timing (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WritePulseCompleteTiming(uint16_t node, int32_t value);
/** Reads "MR" microstep resolution (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadMicrostepResolution(uint16_t node, uint8_t* value);
/** Sets "MR" microstep resolution (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteMicrostepResolution(uint16_t node, uint8_t value);
/** Reads "EG" electronic gearing (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadElectronicGearing(uint16_t node, uint32_t* value);
/** Sets "EG" electronic gearing (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteElectronicGearing(uint16_t node, int32_t value);
/** Reads "EN" electronic gearing ratio numerator (unsigned 8-bit, automatic base).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadElectronicGearingRatioNumerator(uint16_t node, uint8_t* value);
/** Sets "EN" electronic gearing ratio numerator (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteElectronicGearingRatioNumerator(uint16_t node, uint8_t value);
/** Reads "EU" electronic gearing ratio denominator (unsigned 8-bit, automatic base).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadElectronicGearingRatioDenominator(uint16_t node, uint8_t* value);
/** Sets "EU" electronic gearing ratio denominator (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteElectronicGearingRatioDenominator(uint16_t node, uint8_t value);
/** Reads "DS" switching electronic gearing (unsigned 8-bit, automatic base).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadSwitchingElectronicGearing(uint16_t node, uint8_t* value);
/** Sets "DS" switching electronic gearing (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteSwitchingElectronicGearing(uint16_t node, uint8_t value);
/** Reads "PV" secondary electronic gearing (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadSecondaryElectronicGearing(uint16_t node, uint8_t* value);
/** Sets "PV" secondary electronic gearing (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteSecondaryElectronicGearing(uint16_t node, uint8_t value);
/** Reads "ER" encoder resolution (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadEncoderResolution(uint16_t node, uint32_t* value);
/** Sets "ER" encoder resolution (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteEncoderResolution(uint16_t node, int32_t value);
/** Reads "ED" encoder direction (unsigned 8-bit, automatic base).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadEncoderDirection(uint16_t node, uint8_t* value);
/** Sets "ED" encoder direction (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteEncoderDirection(uint16_t node, uint8_t value);
/** Reads "EF" encoder function (unsigned 8-bit, automatic base).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadEncoderFunction(uint16_t node, uint8_t* value);
/** Sets "EF" encoder function (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteEncoderFunction(uint16_t node, uint8_t value);
/** Reads "ES" single ended encoder usage (unsigned 8-bit, automatic base).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadSingleEndedEncoderUsage(uint16_t node, uint8_t* value);
/** Sets "ES" single ended encoder usage (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteSingleEndedEncoderUsage(uint16_t node, uint8_t value);
/** Reads "EP" encoder position (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadEncoderPosition(uint16_t node, uint32_t* value);
/** Sets "EP" encoder position (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteEncoderPosition(uint16_t node, int32_t value);

/** @} */

/* ===== Catalogue: drive information and communication ===== */
/**
 * @defgroup cat_info Catalogue: drive information and communication
 * @{
 */

/** Reads "PR" protocol (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadProtocol(uint16_t node, uint8_t* value);
/** Reads "TD" transmit delay (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadTransmitDelay(uint16_t node, uint32_t* value);
/** Sets "TD" transmit delay (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteTransmitDelay(uint16_t node, int32_t value);
/** Reads "CE" communication error (unsigned 32-bit, base 16).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value; 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadCommunicationError(uint16_t node, uint32_t* value);
/** Reads "RV" revision level (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadRevisionLevel(uint16_t node, uint8_t* value);
/** Reads "OP" option board (unsigned 8-bit, base 16).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadOptionBoard(uint16_t node, uint8_t* value);
/** Reads "BS" buffer status (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadBufferStatus(uint16_t node, uint8_t* value);
/** Reads "DD" default display (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadDefaultDisplay(uint16_t node, uint8_t* value);
/** Sets "DD" default display (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteDefaultDisplay(uint16_t node, uint8_t value);
/** Reads "MT" multitasking (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (low 8 bits of the answer); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadMultiTasking(uint16_t node, uint8_t* value);
/** Sets "MT" multitasking (unsigned 8-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, 0 to 255, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteMultiTasking(uint16_t node, uint8_t value);
/** Reads "PK" parameter lock (signed 32-bit, as its unsigned bit pattern).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the value (a negative one as its bit pattern); 0 after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadParameterLock(uint16_t node, uint32_t* value);
/** Sets "PK" parameter lock (signed 32-bit).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteParameterLock(uint16_t node, int32_t value);
/** Reads "IF" number format of the immediate readings: "D" decimal, "H" hexadecimal. Test the
 * result against 1: a node that is not connected gives 101, not 0.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] hex receives 0 for "D", 1 for "H"; unchanged otherwise
 * @return 1 when read as D or H; 101 when the node is not connected (record unchanged); 0 when
 *        the query failed (cause in the record), the answer is neither D nor H, or hex is null. */
NOLVIK_API int32_t ReadHexFormat(uint16_t node, int32_t* hex);
/** Reads "MV" model revision: the drive's whole reply text.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] text receives a new block with the reply text, also after a failure (then empty
 *        or what the drive answered); release it with DeleteString
 * @return 1 when the drive answered; 0 on failure (cause in the last-error record). 0 also for
 *        a null text, without sending anything. */
NOLVIK_API int32_t ReadModelRevision(uint16_t node, char** text);
/** Reads "RS" request status: the text after "RS=".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] text receives a new block with the value text, empty after a failure; release it
 *        with DeleteString
 * @return 1 when the value was read; 0 on failure (cause in the last-error record). 0 also for
 *        a null text, without sending anything. */
NOLVIK_API int32_t ReadRequestStatus(uint16_t node, char** text);
/** Model number: always 0, without asking the drive.
 * @param node ignored
 * @param[out] number receives 0
 * @return 1; 0 for a null number. */
NOLVIK_API int32_t ReadModelNumber(uint16_t node, uint8_t* number);

/** @} */

/* ===== Catalogue: immediate readings ===== */
/**
 * @defgroup cat_immediate Catalogue: immediate readings
 * @{
 */

/** Reads "IA" immediate analog (real, 16-bit hex times 1.0 / 3276).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the reading, scaled as above; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediateAnalog(uint16_t node, double* value);
/** Reads "IA<channel>" immediate analog (real, 16-bit hex times 1.0 / 3276; value after "IA=").
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param channel channel number, sent in decimal right after the code
 * @param[out] value receives the reading, scaled as above; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediateAnalogWithChannel(uint16_t node, int32_t channel, double* value);
/** Reads "IC" immediate commanded current (real, 16-bit hex times 0.01).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the reading, scaled as above; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediateCommandedCurrent(uint16_t node, double* value);
/** Reads "IQ" immediate actual current (real, 16-bit hex times 0.01).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the reading, scaled as above; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediateActualCurrent(uint16_t node, double* value);
/** Reads "IT" immediate temperature (real, 16-bit hex times 0.1).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the reading, scaled as above; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediateTemperature(uint16_t node, double* value);
/** Reads "IT<channel>" immediate temperature (real, 16-bit hex times 0.1; value after "IT=").
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param channel channel number, sent in decimal right after the code
 * @param[out] value receives the reading, scaled as above; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediateTemperatureWithChannel(uint16_t node, int32_t channel,
                                                       double* value);
/** Reads "IU" immediate voltage (real, 16-bit hex times 0.1).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the reading, scaled as above; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediateVoltage(uint16_t node, double* value);
/** Reads "IU<channel>" immediate voltage (real, 16-bit hex times 0.1; value after "IU=").
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param channel channel number, sent in decimal right after the code
 * @param[out] value receives the reading, scaled as above; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediateVoltageWithChannel(uint16_t node, int32_t channel, double* value);
/** Reads "IV0" actual velocity (real, 16-bit hex times 1/60; value after "IV="; 8-bit node).
 * @param node the drive's node ID; only its low 8 bits are used (node 257 names node 1)
 * @param[out] value receives the reading, scaled as above; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediateActualVelocity(uint8_t node, double* value);
/** Reads "IV1" target velocity (real, 16-bit hex times 1/60; value after "IV="; 8-bit node).
 * @param node the drive's node ID; only its low 8 bits are used (node 257 names node 1)
 * @param[out] value receives the reading, scaled as above; kept as it was after a failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediateTargetVelocity(uint8_t node, double* value);
/** Reads "ID" immediate distance (signed 32-bit, base 16).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the counter as a signed number; 0 after any failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediateDistance(uint16_t node, int32_t* value);
/** Reads "IX" immediate position error (signed 32-bit, base 16).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the counter as a signed number; 0 after any failure
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediatePositionError(uint16_t node, int32_t* value);
/** Reads "IE" immediate encoder (signed 32-bit, base 16).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the counter as a signed number; 0 after a failure, but kept when
 *        the node is not connected
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediateEncoder(uint16_t node, int32_t* value);
/** Reads "IP" immediate position (signed 32-bit, base 16).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the counter as a signed number; 0 after a failure, but kept when
 *        the node is not connected
 * @return 1 when read; 0 on failure (cause in the last-error record), or for a null value
 *        (nothing sent). */
NOLVIK_API int32_t ReadImmediatePosition(uint16_t node, int32_t* value);

/** @} */

/* ===== Motion and program-flow commands ===== */
/**
 * @defgroup motion Motion and program-flow commands
 * Each sends one command and returns 1 when the drive acknowledged it ("%"). Numbers
 * (inputs, outputs, sequences, register locations) are 8-bit and written in decimal;
 * characters (conditions, states, register names) are sent unchanged. The commands
 * marked "checks the connection" fail at once with 101 and an empty command text on a
 * node that is not connected; the others go through the retries and record the command.
 * @{
 */

/** Sends "CJ" (commence jogging); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteCommenceJogging(uint16_t node);
/** Sends "JD" (jog disable); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteJogDisable(uint16_t node);
/** Sends "JE" (jog enable); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteJogEnable(uint16_t node);
/** Sends "MD" (motor disable); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteMotorDisable(uint16_t node);
/** Sends "ME" (motor enable); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteMotorEnable(uint16_t node);
/** Sends "QE" (execute the queue); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteQueueExecute(uint16_t node);
/** Sends "QK" (kill the queue); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteQueueKill(uint16_t node);
/** Sends "RE" (restart the drive); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRestart(uint16_t node);
/** Sends "SA" (save parameters); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteSaveParameters(uint16_t node);
/** Sends "SJ" (stop jogging); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteStopJogging(uint16_t node);
/** Sends "TS" (time stamp); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteTimeStamp(uint16_t node);
/** Sends "WM" (wait on move); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteWaitonMove(uint16_t node);
/** Sends "WP" (wait position); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteWaitPosition(uint16_t node);
/** Sends "PN" (probe on demand).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteProbeonDemand(uint16_t node);

/** Sends "STD" for a nonzero flag, "ST" for zero (stop); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteStop(uint16_t node, int32_t flag);
/** Sends "SKD" for a nonzero flag, "SK" for zero (stop and kill); checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteStopAndKill(uint16_t node, int32_t flag);
/** Sends "AR" for a nonzero flag, "AX" for zero (alarm reset).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteAlarmReset(uint16_t node, int32_t flag);
/** Sends "HS1" for a nonzero flag, "HS0" for zero (hard-stop homing).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteHardStopHoming(uint16_t node, int32_t flag);

/** Sends "EH<input><condition>", or "EHX..." for a nonzero flag (extended homing).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal (low 8 bits)
 * @param condition condition character (for example 'L' or 'H'), sent unchanged
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteExtendedHoming(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "FE<input><condition>", or "FEX..." for a nonzero flag (follow encoder).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal (low 8 bits)
 * @param condition condition character (for example 'L' or 'H'), sent unchanged
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFollowEncoder(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "FM<input><condition>", or "FMX..." for a nonzero flag (feed to sensor, mask distance).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal (low 8 bits)
 * @param condition condition character (for example 'L' or 'H'), sent unchanged
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFeedtoSensorwithMaskDistance(uint16_t node, uint8_t input, char condition,
                                                     int32_t flag);
/** Sends "FS<input><condition>", or "FSX..." for a nonzero flag (feed to sensor).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal (low 8 bits)
 * @param condition condition character (for example 'L' or 'H'), sent unchanged
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFeedtoSensor(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "FY<input><condition>", or "FYX..." for a nonzero flag (feed to sensor, safety
 * distance).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal (low 8 bits)
 * @param condition condition character (for example 'L' or 'H'), sent unchanged
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFeedtoSensorwithSafetyDistance(uint16_t node, uint8_t input, char condition,
                                                       int32_t flag);
/** Sends "HW<input><condition>", or "HWX..." for a nonzero flag (hand wheel).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal (low 8 bits)
 * @param condition condition character (for example 'L' or 'H'), sent unchanged
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteHandWheel(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "SH<input><condition>", or "SHX..." for a nonzero flag (seek home).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal (low 8 bits)
 * @param condition condition character (for example 'L' or 'H'), sent unchanged
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteSeekHome(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "TI<input><condition>", or "TIX..." for a nonzero flag (test input).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal (low 8 bits)
 * @param condition condition character (for example 'L' or 'H'), sent unchanged
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteTestInput(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "WI<input><condition>", or "WIX..." for a nonzero flag (wait for input).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal (low 8 bits)
 * @param condition condition character (for example 'L' or 'H'), sent unchanged
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteWaitforInput(uint16_t node, uint8_t input, char condition, int32_t flag);
/** Sends "FO<output><condition>", or "FOY..." for a nonzero flag (feed, then set output).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param output output number, sent in decimal (low 8 bits)
 * @param condition condition character (for example 'L' or 'H'), sent unchanged
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFeedtoLengthandSetOutput(uint16_t node, uint8_t output, char condition,
                                                 int32_t flag);
/** Sends "SO<output><condition>", or "SOY..." for a nonzero flag (set output).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param output output number, sent in decimal (low 8 bits)
 * @param condition condition character (for example 'L' or 'H'), sent unchanged
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteSetOutput(uint16_t node, uint8_t output, char condition, int32_t flag);
/** Sends "IH<output>", or "IHY<output>" for a nonzero flag (output high at once).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param output output number, sent in decimal (low 8 bits)
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteImmediateHighOutput(uint16_t node, uint8_t output, int32_t flag);
/** Sends "IL<output>", or "ILY<output>" for a nonzero flag (output low at once).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param output output number, sent in decimal (low 8 bits)
 * @param flag picks the command form: the one named above for nonzero, or for 0
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteImmediateLowOutput(uint16_t node, uint8_t output, int32_t flag);

/** Sends "FC<input><condition>" ("FCX..." for a nonzero flag) (feed to length with speed
 * change); bare "FC" when either pointer is null.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal; null sends the bare command
 * @param condition condition character, sent unchanged; null sends the bare command
 * @param flag nonzero for the "FCX" form, 0 for the plain one; ignored for the bare command
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFeedtoLengthwithSpeedChange(uint16_t node, const uint8_t* input,
                                                    const char* condition, int32_t flag);
/** Sends "OI<input><condition>" ("OIX..." for a nonzero flag) (on input); bare "OI" when either
 * pointer is null.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal; null sends the bare command
 * @param condition condition character, sent unchanged; null sends the bare command
 * @param flag nonzero for the "OIX" form, 0 for the plain one; ignored for the bare command
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteOnInput(uint16_t node, const uint8_t* input, const char* condition,
                                int32_t flag);
/** Sends "RC<input><condition>" ("RCX..." for a nonzero flag) (register counter); bare "RC" when
 * either pointer is null.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal; null sends the bare command
 * @param condition condition character, sent unchanged; null sends the bare command
 * @param flag nonzero for the "RCX" form, 0 for the plain one; ignored for the bare command
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterCounter(uint16_t node, const uint8_t* input, const char* condition,
                                        int32_t flag);
/** Sends "FL<distance>" (feed to length, relative), or the bare "FL" when distance is null.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param distance the distance, sent in decimal, or null for the bare command
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFeedtoLength(uint16_t node, const int32_t* distance);
/** Sends "FP<position>" (feed to position, absolute), or the bare "FP" when position is null.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param position the target position, sent in decimal, or null for the bare command
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFeedtoPosition(uint16_t node, const int32_t* position);
/** Sends "FH<value>" (find home).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFindHome(uint16_t node, int32_t value);
/** Sends "FD<input1><condition1><input2><condition2>" (feed to double sensor).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input1 first input number, sent in decimal
 * @param condition1 condition of the first input, sent unchanged
 * @param input2 second input number, sent in decimal
 * @param condition2 condition of the second input, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteFeedtoDoubleSensor(uint16_t node, uint8_t input1, char condition1,
                                           uint8_t input2, char condition2);
/** Sends "OF<sequence>" (on fault run the sequence).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param sequence stored sequence number, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteOnFault(uint16_t node, uint8_t sequence);
/** Sends "QX<sequence>" (load and execute the sequence).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param sequence stored sequence number, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteQueueLoadAndExecute(uint16_t node, uint8_t sequence);
/** Sends "WT<time>" with two decimals (wait time).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param wait_time time in the drive's units (seconds), sent with two decimals
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteWaitTime(uint16_t node, double wait_time);
/** Sends "SM<state>" (stop move).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param state state character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteStopMove(uint16_t node, char state);
/** Sends "WD<register>" (wait delay).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param name register name character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteWaitDelay(uint16_t node, char name);
/** Sends "DR<register>" (data register for capture).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param name register name character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteDataRegisterforCapture(uint16_t node, char name);
/** Sends "RI<register>" (register increment).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param name register name character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterIncrement(uint16_t node, char name);
/** Sends "RD<register>" (register decrement).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param name register name character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterDecrement(uint16_t node, char name);
/** Sends "CR<first><second>" (compare registers).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first first register name character, sent unchanged
 * @param second second register name character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteCompareRegisters(uint16_t node, char first, char second);
/** Sends "RM<first><second>" (register move).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first first register name character, sent unchanged
 * @param second second register name character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterMove(uint16_t node, char first, char second);
/** Sends "R+<first><second>" (register add).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first first register name character, sent unchanged
 * @param second second register name character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterAdd(uint16_t node, char first, char second);
/** Sends "R-<first><second>" (register subtract).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first first register name character, sent unchanged
 * @param second second register name character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterSubstract(uint16_t node, char first, char second);
/** Sends "R*<first><second>" (register multiply).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first first register name character, sent unchanged
 * @param second second register name character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterMultiply(uint16_t node, char first, char second);
/** Sends "R/<first><second>" (register divide).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first first register name character, sent unchanged
 * @param second second register name character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterDivide(uint16_t node, char first, char second);
/** Sends "R&<first><second>" (register and).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first first register name character, sent unchanged
 * @param second second register name character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterAnd(uint16_t node, char first, char second);
/** Sends "R|<first><second>" (register or).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param first first register name character, sent unchanged
 * @param second second register name character, sent unchanged
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterOr(uint16_t node, char first, char second);
/** Sends "RR<register><location>" (register read).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param name register name character, sent unchanged
 * @param location register location, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterRead(uint16_t node, char name, uint8_t location);
/** Sends "RW<register><location>" (register write).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param name register name character, sent unchanged
 * @param location register location, sent in decimal
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterWrite(uint16_t node, char name, uint8_t location);
/** Sends "TR<register><value>" (test register).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param name register name character, sent unchanged
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteTestRegister(uint16_t node, char name, int32_t value);
/** Sends "RL<register><value>" for a nonzero flag, "RX<register><value>" for zero (register
 * load).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param name register name character, sent unchanged
 * @param value the value, sent in decimal (a negative value with its minus sign)
 * @param flag nonzero for "RL", 0 for "RX"
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteRegisterLoad(uint16_t node, char name, int32_t value, int32_t flag);
/** Reads a register: sends "RL<register>" for a nonzero flag, "RX<register>" for zero. The
 * decimal after "RL<register>=" / "RX<register>=" is stored as unsigned 32 bits.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param name register name character, sent unchanged
 * @param[out] value receives the register; a negative value arrives as its two's-complement bit
 *        pattern; 0 after a failure
 * @param flag nonzero for "RL", 0 for "RX"
 * @return 1 when the value was read; 0 on failure (cause in the last-error record). 0 also for
 *        a null value, without sending anything. */
NOLVIK_API int32_t ReadRegisterLoad(uint16_t node, char name, uint32_t* value, int32_t flag);

/** @} */

/* ===== Motion composites ===== */
/**
 * @defgroup composites Motion composites
 * Each sends a fixed sequence of commands, one after the other, and returns 1 when all
 * were acknowledged. A null pointer leaves its value out (its command is not sent).
 * The first failed command ends the sequence: nothing after it is sent, and the
 * last-error record is the one that command left. Profile values are sent with three
 * decimals; "profile" below is the SetP2PProfile sequence. Moves, feeds and homing use
 * their plain forms, never the X/Y forms.
 * @{
 */

/** Sends "ME" for a nonzero flag, "MD" for zero; checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param flag nonzero for the first form named above, 0 for the second
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t DriveEnable(uint16_t node, int32_t flag);
/** Sends "VE", "AC", "DE" for the values given, in that order; checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param velocity velocity ("VE"), or null to leave it out
 * @param acceleration acceleration ("AC"), or null to leave it out
 * @param deceleration deceleration ("DE"), or null to leave it out
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t SetP2PProfile(uint16_t node, const double* velocity, const double* acceleration,
                                 const double* deceleration);
/** Sends "JA" (acceleration), "JL" (deceleration), "JS" (speed), in that order, for the values
 * given; checks the connection.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param speed jog speed ("JS"), or null to leave it out
 * @param acceleration jog acceleration ("JA"), or null to leave it out
 * @param deceleration jog deceleration ("JL"), or null to leave it out
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t SetJogProfile(uint16_t node, const double* speed, const double* acceleration,
                                 const double* deceleration);
/** Sends the profile, then "FL<distance>".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param distance distance of the move relative to the current position, sent with "FL"
 * @param velocity velocity ("VE"), or null to leave it out
 * @param acceleration acceleration ("AC"), or null to leave it out
 * @param deceleration deceleration ("DE"), or null to leave it out
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t RelMove(uint16_t node, int32_t distance, const double* velocity,
                           const double* acceleration, const double* deceleration);
/** Sends the profile, then "FP<position>".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param position target position, sent with "FP"
 * @param velocity velocity ("VE"), or null to leave it out
 * @param acceleration acceleration ("AC"), or null to leave it out
 * @param deceleration deceleration ("DE"), or null to leave it out
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t AbsMove(uint16_t node, int32_t position, const double* velocity,
                           const double* acceleration, const double* deceleration);
/** Sends the profile, "DI<distance>" when distance is given, then "FS<input><condition>".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param distance distance or position ("DI"), or null to leave it out
 * @param input input number, sent in decimal
 * @param condition condition character, sent unchanged
 * @param velocity velocity ("VE"), or null to leave it out
 * @param acceleration acceleration ("AC"), or null to leave it out
 * @param deceleration deceleration ("DE"), or null to leave it out
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t FeedtoSensor(uint16_t node, const int32_t* distance, uint8_t input,
                                char condition, const double* velocity, const double* acceleration,
                                const double* deceleration);
/** Sends "DI<distance>" and "DC<change distance>" when given, the profile, "VC<changed
 * velocity>" when given, then "FC<input><condition>", or the bare "FC" when input or condition
 * is null.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param distance distance or position ("DI"), or null to leave it out
 * @param change_distance change distance ("DC"), or null to leave it out
 * @param input input number, or null for the bare "FC"; sent in decimal
 * @param condition condition character, or null for the bare "FC"; sent unchanged
 * @param velocity velocity ("VE"), or null to leave it out
 * @param changed_velocity velocity after the change ("VC"), or null to leave it out
 * @param acceleration acceleration ("AC"), or null to leave it out
 * @param deceleration deceleration ("DE"), or null to leave it out
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t P2PMoveWithVelocityChange(uint16_t node, const int32_t* distance,
                                             const int32_t* change_distance, const uint8_t* input,
                                             const char* condition, const double* velocity,
                                             const double* changed_velocity,
                                             const double* acceleration,
                                             const double* deceleration);
/** Sends "DI" and "DC" when given, the profile, then "FO<output><condition>".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param distance distance or position ("DI"), or null to leave it out
 * @param change_distance change distance ("DC"), or null to leave it out
 * @param output output number, sent in decimal
 * @param condition condition character, sent unchanged
 * @param velocity velocity ("VE"), or null to leave it out
 * @param acceleration acceleration ("AC"), or null to leave it out
 * @param deceleration deceleration ("DE"), or null to leave it out
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t P2PMoveAndSetOutput(uint16_t node, const int32_t* distance,
                                       const int32_t* change_distance, uint8_t output,
                                       char condition, const double* velocity,
                                       const double* acceleration, const double* deceleration);
/** Sends the profile, then "FD<input1><condition1><input2><condition2>".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input1 first input number, sent in decimal
 * @param condition1 condition of the first input, sent unchanged
 * @param input2 second input number, sent in decimal
 * @param condition2 condition of the second input, sent unchanged
 * @param velocity velocity ("VE"), or null to leave it out
 * @param acceleration acceleration ("AC"), or null to leave it out
 * @param deceleration deceleration ("DE"), or null to leave it out
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t FeedtoDoubleSensor(uint16_t node, uint8_t input1, char condition1,
                                      uint8_t input2, char condition2, const double* velocity,
                                      const double* acceleration, const double* deceleration);
/** Sends the profile, "DI<distance>" and "DC<mask distance>" when given, then
 * "FM<input><condition>".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param distance distance or position ("DI"), or null to leave it out
 * @param mask_distance mask distance ("DC"), or null to leave it out
 * @param input input number, sent in decimal
 * @param condition condition character, sent unchanged
 * @param velocity velocity ("VE"), or null to leave it out
 * @param acceleration acceleration ("AC"), or null to leave it out
 * @param deceleration deceleration ("DE"), or null to leave it out
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t FeedtoSensorWithMaskDistance(uint16_t node, const int32_t* distance,
                                                const int32_t* mask_distance, uint8_t input,
                                                char condition, const double* velocity,
                                                const double* acceleration,
                                                const double* deceleration);
/** Sends the profile, then "SH<input><condition>".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal
 * @param condition condition character, sent unchanged
 * @param velocity velocity ("VE"), or null to leave it out
 * @param acceleration acceleration ("AC"), or null to leave it out
 * @param deceleration deceleration ("DE"), or null to leave it out
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t SeekHome(uint16_t node, uint8_t input, char condition, const double* velocity,
                            const double* acceleration, const double* deceleration);
/** Sends the homing values given - "HV1".."HV3", "HA1".."HA3", "HL1".."HL3", index then value
 * ("HV110.500") - then "EH<input><condition>".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param input input number, sent in decimal
 * @param condition condition character, sent unchanged
 * @param velocity1 homing velocity with index 1 ("HV1"), or null to leave it out
 * @param velocity2 homing velocity with index 2 ("HV2"), or null to leave it out
 * @param velocity3 homing velocity with index 3 ("HV3"), or null to leave it out
 * @param acceleration1 homing acceleration with index 1 ("HA1"), or null to leave it out
 * @param acceleration2 homing acceleration with index 2 ("HA2"), or null to leave it out
 * @param acceleration3 homing acceleration with index 3 ("HA3"), or null to leave it out
 * @param deceleration1 homing deceleration with index 1 ("HL1"), or null to leave it out
 * @param deceleration2 homing deceleration with index 2 ("HL2"), or null to leave it out
 * @param deceleration3 homing deceleration with index 3 ("HL3"), or null to leave it out
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t ExtendedSeekHome(uint16_t node, uint8_t input, char condition,
                                    const double* velocity1, const double* velocity2,
                                    const double* velocity3, const double* acceleration1,
                                    const double* acceleration2, const double* acceleration3,
                                    const double* deceleration1, const double* deceleration2,
                                    const double* deceleration3);
/** Sends the homing values given (as ExtendedSeekHome), then "HS1" for a nonzero flag, "HS0" for
 * zero.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param flag nonzero for the first form named above, 0 for the second
 * @param velocity1 homing velocity with index 1 ("HV1"), or null to leave it out
 * @param velocity2 homing velocity with index 2 ("HV2"), or null to leave it out
 * @param velocity3 homing velocity with index 3 ("HV3"), or null to leave it out
 * @param acceleration1 homing acceleration with index 1 ("HA1"), or null to leave it out
 * @param acceleration2 homing acceleration with index 2 ("HA2"), or null to leave it out
 * @param acceleration3 homing acceleration with index 3 ("HA3"), or null to leave it out
 * @param deceleration1 homing deceleration with index 1 ("HL1"), or null to leave it out
 * @param deceleration2 homing deceleration with index 2 ("HL2"), or null to leave it out
 * @param deceleration3 homing deceleration with index 3 ("HL3"), or null to leave it out
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t HardStopHoming(uint16_t node, int32_t flag, const double* velocity1,
                                  const double* velocity2, const double* velocity3,
                                  const double* acceleration1, const double* acceleration2,
                                  const double* acceleration3, const double* deceleration1,
                                  const double* deceleration2, const double* deceleration3);
/** Sends "SO<output><condition>", then "SO..." for each further pair whose two pointers are both
 * given (a pair with a null pointer is skipped), in argument order.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param output output number, sent in decimal
 * @param condition condition character, sent unchanged
 * @param output2 output number of pair 2, or null to skip the pair
 * @param condition2 condition of the second input, sent unchanged
 * @param output3 output number of pair 3, or null to skip the pair
 * @param condition3 condition of pair 3, or null to skip the pair
 * @param output4 output number of pair 4, or null to skip the pair
 * @param condition4 condition of pair 4, or null to skip the pair
 * @param output5 output number of pair 5, or null to skip the pair
 * @param condition5 condition of pair 5, or null to skip the pair
 * @param output6 output number of pair 6, or null to skip the pair
 * @param condition6 condition of pair 6, or null to skip the pair
 * @return 1 when every command sent was acknowledged; 0 on failure (cause in the last-error
 *        record), left by the first command that failed (nothing after it is sent). */
NOLVIK_API int32_t SetDriveOutput(uint16_t node, uint8_t output, char condition,
                                  const uint8_t* output2, const char* condition2,
                                  const uint8_t* output3, const char* condition3,
                                  const uint8_t* output4, const char* condition4,
                                  const uint8_t* output5, const char* condition5,
                                  const uint8_t* output6, const char* condition6);

/** @} */

/* ===== Status word ===== */
/**
 * @defgroup status Status word
 * The status word is read afresh ("SC", hexadecimal after "SC=") on every call. A bit
 * query returns 1 when its bit is set, 0 when it is clear and 0 when the read failed
 * (tell the two apart with GetLastErrorInfo or ReadStatusCode). Bits 16 and above are
 * never tested.
 * @{
 */

/** Reads the status word: "SC", hexadecimal after "SC=".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the word; 0 after a failure
 * @return 1 when the word was read; 0 on failure (cause in the last-error record). 0 also for a
 *        null value, without sending anything. */
NOLVIK_API int32_t ReadStatusCode(uint16_t node, uint32_t* value);
/** Status bit 0 (0x0001): motor enabled.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsMotorEnabled(uint16_t node);
/** Status bit 1 (0x0002): sampling.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsSampling(uint16_t node);
/** Status bit 2 (0x0004): drive fault.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInFault(uint16_t node);
/** Status bit 3 (0x0008): in position.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInPosition(uint16_t node);
/** Status bit 4 (0x0010): moving.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsMoving(uint16_t node);
/** Status bit 5 (0x0020): jogging.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsJogging(uint16_t node);
/** Status bit 6 (0x0040): stopping.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsStopping(uint16_t node);
/** Status bit 7 (0x0080): waiting for an input.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsWaitingforInput(uint16_t node);
/** Status bit 8 (0x0100): saving parameters.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsSavingParam(uint16_t node);
/** Status bit 9 (0x0200): an alarm is present (the alarm words name it).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarm(uint16_t node);
/** Status bit 10 (0x0400): homing.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsHoming(uint16_t node);
/** Status bit 11 (0x0800): waiting for time.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsWaitingforTime(uint16_t node);
/** Status bit 12 (0x1000): running the wizard.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsRunningWizard(uint16_t node);
/** Status bit 13 (0x2000): checking the encoder.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsCheckingEncoder(uint16_t node);
/** Status bit 14 (0x4000): running a stored program.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsRunningStoredProgram(uint16_t node);
/** Status bit 15 (0x8000): initializing, or servo ready.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInitializingOrServoReady(uint16_t node);

/** @} */

/* ===== Alarm words ===== */
/**
 * @defgroup alarms Alarm words
 * The alarm words are read afresh on every call: the main word with "AL", further words
 * with "AL<channel>" (channel 1 holds the NSeries alarms); every reply is hexadecimal
 * after "AL=". A bit query returns 1 when its bit is set, 0 when it is clear and 0 when
 * the read failed.
 * @{
 */

/** Reads the main alarm word: "AL", hexadecimal after "AL=".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param[out] value receives the word; 0 after a failure
 * @return 1 when the word was read; 0 on failure (cause in the last-error record). 0 also for a
 *        null value, without sending anything. */
NOLVIK_API int32_t ReadAlarmCode(uint16_t node, uint32_t* value);
/** Reads the alarm word of "AL<channel>" (channel in decimal, "AL0" for 0); hexadecimal after
 * "AL=".
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param channel the word's channel number (1 holds the NSeries alarms)
 * @param[out] value receives the word; 0 after a failure
 * @return 1 when the word was read; 0 on failure (cause in the last-error record). 0 also for a
 *        null value, without sending anything. */
NOLVIK_API int32_t ReadAlarmCodeWithChannel(uint16_t node, uint8_t channel, uint32_t* value);
/** Main alarm word bit 0 (0x0001): position limit.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmPositionLimit(uint16_t node);
/** Main alarm word bit 1 (0x0002): counter-clockwise limit.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmCCWLimit(uint16_t node);
/** Main alarm word bit 2 (0x0004): clockwise limit.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmCWLimit(uint16_t node);
/** Main alarm word bit 3 (0x0008): over temperature.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmOverTemp(uint16_t node);
/** Main alarm word bit 5 (0x0020): over voltage.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmOverVoltage(uint16_t node);
/** Main alarm word bit 6 (0x0040): under voltage.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmUnderVoltage(uint16_t node);
/** Main alarm word bit 7 (0x0080): over current.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmOverCurrent(uint16_t node);
/** Main alarm word bit 9 (0x0200): encoder fault.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmEncoderFault(uint16_t node);
/** Main alarm word bit 10 (0x0400): communication error.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmCommError(uint16_t node);
/** Main alarm word bit 11 (0x0800): bad flash.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmBadFlash(uint16_t node);
/** Main alarm word bit 12 (0x1000): move while disabled (general drives).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmMoveWhileDisabled(uint16_t node);
/** Main alarm word bit 14 (0x4000): blank stored segment.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmBlankStoredSegment(uint16_t node);
/** Main alarm word bit 15 (0x8000): move while disabled (NSeries drives).
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmMoveWhileDisabledNSeries(uint16_t node);
/** "AL1" word bit 0 (0x0001): AC power phase lost.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmACPowerPhasseLostNSeries(uint16_t node);
/** "AL1" word bit 1 (0x0002): safe torque off.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmSafeTorqueOffNSeries(uint16_t node);
/** "AL1" word bit 3 (0x0008): velocity limit.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmVelocityLimitNSeries(uint16_t node);
/** "AL1" word bit 4 (0x0010): voltage warning.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @return 1 when the word was read and the bit is set; 0 when it is clear or the read failed. */
NOLVIK_API int32_t IsInAlarmVoltageWarningNSeries(uint16_t node);

/** @} */

/* ===== Watchdog ===== */
/**
 * @defgroup watchdog Watchdog
 * ReadWatchDogEnable, ReadWatchDogTimeOut, WriteWatchDogTimeOut and ReadWatchDogConfig
 * take the node ID as 8 bits. The readers return 0 when an out-pointer is null.
 * @{
 */

/** Reads "ZE" watchdog enable.
 * @param node the drive's node ID; only its low 8 bits are used (node 257 names node 1)
 * @param[out] enabled receives 1 when the low 8 bits of the answer equal 1, else 0 (also after
 *        a failure)
 * @return 1 when the value was read; 0 on failure (cause in the last-error record). 0 also for
 *        a null enabled. */
NOLVIK_API int32_t ReadWatchDogEnable(uint8_t node, int32_t* enabled);
/** Sets watchdog enable: sends "ZE1" or "ZE0"; a node that is not connected fails at once.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param flag nonzero enables the watchdog, 0 disables it
 * @return 1 when the drive acknowledged the command ("%"); 0 on failure (cause in the
 *        last-error record). A node that is not connected gives 101 with an empty command text,
 *        without an attempt. */
NOLVIK_API int32_t WriteWatchDogEnable(uint16_t node, int32_t flag);
/** Reads "ZS" watchdog time-out (decimal).
 * @param node the drive's node ID; only its low 8 bits are used (node 257 names node 1)
 * @param[out] timeout receives the low 16 bits of the answer; 0 after a failure
 * @return 1 when the value was read; 0 on failure (cause in the last-error record). 0 also for
 *        a null timeout. */
NOLVIK_API int32_t ReadWatchDogTimeOut(uint8_t node, uint16_t* timeout);
/** Sets the watchdog time-out: sends "ZS<timeout>".
 * @param node the drive's node ID; only its low 8 bits are used (node 257 names node 1)
 * @param timeout the time-out in the drive's units; its low 16 bits are sent in decimal (65536
 *        sends "ZS0")
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteWatchDogTimeOut(uint8_t node, int32_t timeout);
/** Reads "ZA" watchdog configuration word (decimal): bit 8 a flag, bits 0 to 7 a value.
 * @param node the drive's node ID; only its low 8 bits are used (node 257 names node 1)
 * @param[out] flag receives bit 8 of the answer (0 or 1); 0 after a failure
 * @param[out] value receives the low 8 bits of the answer; 0 after a failure
 * @return 1 when the word was read; 0 on failure (cause in the last-error record). 0 also when
 *        either pointer is null. */
NOLVIK_API int32_t ReadWatchDogConfig(uint8_t node, int32_t* flag, uint8_t* value);
/** Sets the watchdog configuration word: sends "ZA" with (256 for a nonzero flag, else 0) plus
 * the value, in decimal.
 * @param node the drive's node ID (its 1-based position in the drive list)
 * @param flag nonzero sets bit 8
 * @param value the low 8 bits of the word
 * @return 1 when the drive acknowledged ("%"); 0 on failure (cause in the last-error record). */
NOLVIK_API int32_t WriteWatchDogConfig(uint16_t node, int32_t flag, uint8_t value);

/** @} */

/* ===== Extensions ===== */
/**
 * @defgroup extensions Extensions
 * Exports beyond the drives' documented interface. Their names begin with "Nolvik"; every
 * other export of this header behaves as documented whether or not a host uses them.
 * @{
 */

/* Traffic capture */
/** Starts capturing every frame sent to and received from the drives (and the raw Ping and
 * wake-up requests and their replies) into a pcapng file that Wireshark reads; the Vexl
 * dissector tools/wireshark/vexl.lua decodes it. A running capture is closed first. The file
 * is created or truncated, with mode 0644 less the umask, and is not inherited by child
 * processes. Every "%p" in the path becomes the process ID. The environment variable
 * NOLVIK_TRACE, read once when the library is loaded, starts a capture the same way. Packets
 * reach the file within about 100 ms, and at Close and unload. Any thread.
 * @param path the file's path; NULL or "" only stops a running capture
 * @return 1 on success (also for NULL and ""); 0 when the file cannot be opened: the capture
 *         is then off and the last-error record holds 116, an empty command text and "Cannot
 *         open the capture file. Error number: <errno>." */
NOLVIK_API int32_t NolvikSetTraceFile(const char* path);
/** Tells whether the library is capturing its traffic (NolvikSetTraceFile).
 * @return 0 off, 1 capturing, -1 stopped because writing the file failed (a full disk, say);
 *         commands are never held up by the capture, and its failures are never recorded in
 *         the last-error record. */
NOLVIK_API int32_t NolvikGetTraceState(void);

/* Parallel drives */

/** Chooses how commands share the drives. 0, the default: one command attempt at a time in the
 * whole process (the entries of one NolvikExecuteMany excepted). 1: one attempt at a time per
 * drive; commands to different drives run at the same time, each thread's commands to one
 * drive run in program order, and no waiting thread is starved (first come, first served). A
 * change applies to commands that start after it; commands running at the change finish under
 * the old rule. In parallel mode a dropped TCP drive is reconnected on its own: a drive that
 * is reconnecting or waiting out a time-out delays only its own callers, and the data-sent
 * callback may run on several host threads at once. Open and Close still go ahead of commands
 * that have not started and wait for those that have.
 * @param enable 0 or 1
 * @return 1 when the mode was set; 0 for any other value, which changes nothing, the
 *         last-error record included. */
NOLVIK_API int32_t NolvikSetParallelDrives(int32_t enable);
/** Returns the mode chosen with NolvikSetParallelDrives.
 * @return 0 (one attempt at a time in the process, the default) or 1 (one per drive). */
NOLVIK_API int32_t NolvikGetParallelDrives(void);

/** One entry of a NolvikExecuteMany batch. */
typedef struct NolvikExchange {
  uint16_t node;        /**< in: the drive's node ID */
  const char* command;  /**< in: Vexl command text; NULL or "" fails the entry with 105 */
  const char* expected; /**< in: text the reply must contain, as the typed readers use ("AC="
                             for "AC"); NULL or "" = any reply frame ends the wait */
  int32_t result;       /**< out: 1 success, 0 failure */
  int32_t code;         /**< out: 0, or the error code of the failure (101, 102, 103, 105, 112,
                             116) */
  char* reply;          /**< out: the reply text, as ExecuteVexlCommand hands it out */
  char* description;    /**< out: the failure's description ("" on success) */
} NolvikExchange;

/** Runs every entry as ExecuteVexlCommand would run it (framing, completeness with the expected
 * text, reply classes, retries and pauses), all at once: entries for different drives overlap
 * their sends and waits, entries for the same drive run one after another in index order, so
 * the call takes about as long as its slowest drive. The entries' reconnects, too, run per
 * drive, and the data-sent callback may run on several threads at once.
 * @param[in,out] entries the batch; node, command and expected are read, result, code, reply
 *        and description written for every entry. reply and description are new blocks from
 *        the library's allocator; free each with DeleteString
 * @param count the number of entries
 * @return the number of entries that succeeded; the last-error record then holds the failure
 *         of the lowest failed index, unchanged when all succeeded. entries NULL or count below
 *         1: returns -1, sends nothing, writes nothing, record unchanged. */
NOLVIK_API int32_t NolvikExecuteMany(NolvikExchange* entries, int32_t count);

/** Runs a batch as NolvikExecuteMany does, but each drive must start to answer within
 * within_ms: an entry that has run within_ms (counted from its first send, retries included)
 * with nothing received for its current attempt ends with 102 ("Drive did not respond.")
 * and an empty reply, without further attempts, and so do that drive's later entries in the
 * batch, which are not sent. One drive that stopped
 * answering then holds the call for about within_ms instead of its whole time-out, however
 * many retries are set; a drive that answers slowly but answers keeps the usual rules. A
 * reply that comes after its entry ended may still reach the drive's next command: give that
 * drive no new command until nothing more has arrived for a while. A within_ms at or above
 * the execute time-out times its retries changes nothing. Dropped TCP drives are reconnected
 * as NolvikExecuteMany does, but the other drives' entries do not wait for it: a drive whose
 * reconnect has not ended within within_ms of the call's start has its entries end with 101
 * ("Port is not open.") and none sent, while its reconnect goes on without the call (that
 * drive's next command waits for it).
 * @param[in,out] entries the batch, as for NolvikExecuteMany
 * @param count the number of entries
 * @param within_ms how long a drive may stay silent after a command, in milliseconds, from 1
 * @return the number of entries that succeeded, the last-error record as for
 *         NolvikExecuteMany. entries NULL, count below 1 or within_ms below 1: returns -1,
 *         sends nothing, writes nothing, record unchanged. */
NOLVIK_API int32_t NolvikExecuteManyWithin(NolvikExchange* entries, int32_t count,
                                           int32_t within_ms);

/** Copies the calling thread's own last failure, filled like GetLastErrorInfo (the same two
 * 255-byte blocks from malloc, freed with DeleteString or free()). Every failure writes both the
 * process-wide record and the failing thread's record; GetLastErrorInfo itself is unchanged.
 * @param[out] info receives the code (0 when this thread has met no failure), the command text
 *        and the description; null does nothing and allocates nothing */
NOLVIK_API void NolvikGetThreadErrorInfo(NolvikErrorInfo* info);

/* Callbacks */
/** The node a callback is for: inside a connect, close, data-sent or data-received callback,
 * the node ID of the drive whose event it is; on any other thread, or outside a callback, 0.
 * Inside a data-received callback, GetLastCommandReceived for that node gives the receipt this
 * callback announces (one datagram, or one frame or Ping reply of a TCP stream), until the
 * callback itself sends a command to that drive.
 * @return the node ID, or 0 outside a callback */
NOLVIK_API uint16_t NolvikCallbackNode(void);

/* Version */
/** Returns the version of the loaded library as "MAJOR.MINOR.PATCH", for comparison with the
 * NOLVIK_VERSION_ macros a host was compiled with. Any thread, at any time.
 * @return a static text owned by the library; never null, never freed. */
NOLVIK_API const char* NolvikGetVersion(void);

/* Self-description */
/* Value types of catalogue parameters (NolvikParameterInfo.type). */
/** Real value (double), written "%.3f". */
#define NOLVIK_TYPE_REAL 1
/** Signed 32-bit value, written "%d"; its Read export hands over the two's-complement bit
 * pattern as uint32_t. */
#define NOLVIK_TYPE_INT32 2
/** Unsigned 8-bit value, written "%d". */
#define NOLVIK_TYPE_UINT8 3
/** Unsigned 32-bit value (read only). */
#define NOLVIK_TYPE_UINT32 4
/** Unsigned 8-bit value that the drive answers in base 16 (read only). */
#define NOLVIK_TYPE_HEX_BYTE 5
/** Two unsigned 8-bit numbers run together ("AI23"), split again on reading; the exports take
 * and give two values, so NolvikReadParameter and NolvikWriteParameter do not serve it. */
#define NOLVIK_TYPE_UINT8_PAIR 6

/** One parameter of the catalogue: a Read\<name\>/Write\<name\> export pair or one half of it,
 * filled by NolvikGetParameterInfo. Every text is static, owned by the library. */
typedef struct NolvikParameterInfo {
  const char* name; /**< export stem: "AccelerationRate" for ReadAccelerationRate */
  const char* code; /**< Vexl code: "AC" */
  int32_t type;     /**< NOLVIK_TYPE_... */
  int32_t readable; /**< 1 when a Read\<name\> export exists */
  int32_t writable; /**< 1 when a Write\<name\> export writes the value Read\<name\> reads */
  int32_t indexed;  /**< 1 when the exports take an index or channel before the value; such
                         parameters are not served by NolvikReadParameter/WriteParameter */
  double minimum;   /**< the smallest value of the type (not the drive's units or limits) */
  double maximum;   /**< the largest value of the type */
} NolvikParameterInfo;

/** Number of catalogue parameters that NolvikGetParameterInfo describes (index 0 to count-1).
 * Any thread, at any time.
 * @return the count */
NOLVIK_API int32_t NolvikParameterCount(void);
/** Describes one catalogue parameter.
 * @param index 0 to NolvikParameterCount()-1
 * @param[out] info receives the description
 * @return 1; 0 for a bad index or a null info, which writes nothing */
NOLVIK_API int32_t NolvikGetParameterInfo(int32_t index, NolvikParameterInfo* info);
/** Finds a catalogue parameter by its export stem ("AccelerationRate"), case-sensitive.
 * @param name the stem
 * @return its index, or -1 for an unknown name or null */
NOLVIK_API int32_t NolvikFindParameter(const char* name);

/* Kinds of immediate readings (NolvikReadingInfo.kind). */
/** Signed 32-bit count from base-16 digits. */
#define NOLVIK_READING_COUNTER 1
/** Base-16 digits taken as a signed 16-bit number, times the factor. */
#define NOLVIK_READING_SCALED 2
/** Unsigned word from base-16 digits: the status word "SC", the alarm word "AL". */
#define NOLVIK_READING_WORD 3

/** One live reading of a drive: an immediate reading without a channel, or the status or
 * alarm word; filled by NolvikGetReadingInfo. Every text is static, owned by the library. */
typedef struct NolvikReadingInfo {
  const char* name;        /**< short stable name: "position", "velocity", "status", ... */
  const char* command;     /**< the query sent: "IP", "IV0", "SC" */
  const char* prefix;      /**< the text the value follows in the reply: "IP=", "IV=" */
  int32_t kind;            /**< NOLVIK_READING_... */
  double factor;           /**< the scale of a scaled reading; 1 for counters and words */
  const char* unit;        /**< the unit the factor implies ("counts", "rev/s", "A", "degC",
                                "V"); "" for words */
  const char* export_name; /**< the typed export that reads it: "ReadImmediatePosition" */
} NolvikReadingInfo;

/** Number of readings that NolvikGetReadingInfo describes. Any thread, at any time.
 * @return the count */
NOLVIK_API int32_t NolvikReadingCount(void);
/** Describes one reading.
 * @param index 0 to NolvikReadingCount()-1
 * @param[out] info receives the description
 * @return 1; 0 for a bad index or a null info, which writes nothing */
NOLVIK_API int32_t NolvikGetReadingInfo(int32_t index, NolvikReadingInfo* info);
/** Finds a reading by its name ("position").
 * @param name the reading's name
 * @return its index, or -1 for an unknown name or null */
NOLVIK_API int32_t NolvikFindReading(const char* name);

/** One bit of the status word or of an alarm word, filled by NolvikGetStatusBitInfo and
 * NolvikGetAlarmBitInfo. Every text is static, owned by the library. */
typedef struct NolvikBitInfo {
  const char* word;  /**< the word's query: "SC" status, "AL" main alarm word, "AL1" the
                          NSeries alarm word (both alarm words answer after "AL=") */
  uint32_t mask;     /**< the bit */
  const char* name;  /**< short stable name for tools: "enabled", "moving", "ccw-limit" */
  const char* text;  /**< words for people: "Motor enabled", "CCW limit" */
  const char* query; /**< the bit's export: "IsMotorEnabled" */
} NolvikBitInfo;

/** Number of status-word bits that NolvikGetStatusBitInfo describes.
 * @return the count */
NOLVIK_API int32_t NolvikStatusBitCount(void);
/** Describes one bit of the status word, in the order of the bits.
 * @param index 0 to NolvikStatusBitCount()-1
 * @param[out] info receives the description
 * @return 1; 0 for a bad index or a null info, which writes nothing */
NOLVIK_API int32_t NolvikGetStatusBitInfo(int32_t index, NolvikBitInfo* info);
/** Number of alarm-word bits that NolvikGetAlarmBitInfo describes (both alarm words).
 * @return the count */
NOLVIK_API int32_t NolvikAlarmBitCount(void);
/** Describes one bit of an alarm word: the main word's bits in order, then the NSeries
 * word's.
 * @param index 0 to NolvikAlarmBitCount()-1
 * @param[out] info receives the description
 * @return 1; 0 for a bad index or a null info, which writes nothing */
NOLVIK_API int32_t NolvikGetAlarmBitInfo(int32_t index, NolvikBitInfo* info);

/* Error codes of the last-error record (NolvikErrorInfo.code). */
/** Open, connect or reconnect failed. */
#define NOLVIK_E_OPEN 100
/** The drive's connection is not up, or the node is not in the list. */
#define NOLVIK_E_PORT_NOT_OPEN 101
/** No reply within the time-out, or a reply without a value. */
#define NOLVIK_E_NO_RESPONSE 102
/** A reply not of the expected form, or the drive's refusal ("?" and its code). */
#define NOLVIK_E_INCORRECT_RESPONSE 103
/** An empty command; nothing was sent. */
#define NOLVIK_E_COMMAND_EMPTY 105
/** The drive answered that it is busy. */
#define NOLVIK_E_BUSY 112
/** Node ID 0 or beyond the drive list. */
#define NOLVIK_E_INVALID_NODE 113
/** AddAxis while the connections are open. */
#define NOLVIK_E_ADD_WHILE_OPEN 114
/** AddAxis with an address already in the list. */
#define NOLVIK_E_AXIS_EXISTS 115
/** A failure inside the library, or a request it refused and did not send. */
#define NOLVIK_E_EXCEPTION 116

/** One error code the library sets, filled by NolvikGetErrorCodeInfo. */
typedef struct NolvikErrorCodeInfo {
  int32_t code;     /**< the code: 100 to 116 */
  const char* name; /**< its constant's name: "NOLVIK_E_PORT_NOT_OPEN" */
  const char* text; /**< NolvikErrorText(code) */
} NolvikErrorCodeInfo;

/** Number of error codes the library sets (NolvikGetErrorCodeInfo).
 * @return the count */
NOLVIK_API int32_t NolvikErrorCodeCount(void);
/** Describes one error code, in ascending order of the codes.
 * @param index 0 to NolvikErrorCodeCount()-1
 * @param[out] info receives the description
 * @return 1; 0 for a bad index or a null info, which writes nothing */
NOLVIK_API int32_t NolvikGetErrorCodeInfo(int32_t index, NolvikErrorCodeInfo* info);
/** Names an error code in words: the record's own description where the code has one
 * ("Port is not open." for 101), a summary where its descriptions vary (100, 116).
 * @param code an error code
 * @return a static text owned by the library, never null: "" for 0, "Unknown error code."
 *         for a code the library never sets */
NOLVIK_API const char* NolvikErrorText(int32_t code);

/** Converts the reply text of a reading, as ExecuteVexlCommand or NolvikExecuteMany hands it
 * out ("IP=FFFFFF38"), the way the reading's typed export converts it. Any thread.
 * @param reading the reading's index (NolvikFindReading)
 * @param reply the reply text; null counts as no reply
 * @param[out] value receives the value (a word as its unsigned number)
 * @return 1; 0 with *value = 0 and the cause in the last-error record as the typed export
 *         would record it (102 for no reply or an empty value, 112 for busy, 103 for a
 *         refusal or a reply without the prefix), or 116 for a bad index. A null value
 *         returns 0 and records nothing. */
NOLVIK_API int32_t NolvikConvertReading(int32_t reading, const char* reply, double* value);
/** Converts the reply text of a catalogue parameter ("AC=25.000") the way its Read export
 * converts it: a NOLVIK_TYPE_INT32 value comes back signed, an 8-bit value as its low 8 bits.
 * Any thread.
 * @param parameter the parameter's index (NolvikFindParameter); not indexed, not a pair
 * @param reply the reply text; null counts as no reply
 * @param[out] value receives the value
 * @return 1; 0 with *value = 0 and the cause in the last-error record as for
 *         NolvikConvertReading (116 also for an indexed or pair parameter). A null
 *         value returns 0 and records nothing. */
NOLVIK_API int32_t NolvikConvertParameter(int32_t parameter, const char* reply, double* value);

/** Reads one catalogue parameter through its Read\<name\> export (same command, retries and
 * last-error record), the value as a double: integers exact, NOLVIK_TYPE_INT32 signed.
 * @param node the drive's node ID
 * @param parameter the parameter's index (NolvikFindParameter); not indexed, not a pair
 * @param[out] value receives the value; 0 after a failure
 * @return 1; 0 with the cause in the last-error record (116 for a bad index or a parameter
 *         it does not serve, nothing sent). A null value returns 0 and sends nothing. */
NOLVIK_API int32_t NolvikReadParameter(uint16_t node, int32_t parameter, double* value);
/** Writes one catalogue parameter through its Write\<name\> export.
 * @param node the drive's node ID
 * @param parameter the parameter's index (NolvikFindParameter); writable, not indexed, not a
 *        pair
 * @param value the value; an integer type takes whole numbers within its type's range
 * @return 1 when the drive acknowledged; 0 with the cause in the last-error record. A value
 *         outside the type's range (or not whole for an integer type, or not finite), a bad
 *         index and a parameter it does not serve record 116 and send nothing. */
NOLVIK_API int32_t NolvikWriteParameter(uint16_t node, int32_t parameter, double value);
/** Reads one reading through its typed export, the value as a double (a word as its
 * unsigned number).
 * @param node the drive's node ID
 * @param reading the reading's index (NolvikFindReading)
 * @param[out] value receives the value; 0 after a failure
 * @return 1; 0 with the cause in the last-error record (116 for a bad index, nothing sent).
 *         A null value returns 0 and sends nothing. */
NOLVIK_API int32_t NolvikReadReading(uint16_t node, int32_t reading, double* value);

/** Prepares one drive as SetCommParam prepares each: queries "PR" and writes "PR" with bit 2
 * set and bit 3 clear when needed, then queries "IF" and writes "IFH" when it answered "D".
 * Nothing is saved. A tool that prepares its drives one by one need not stop at the first
 * silent drive. The calling thread.
 * @param node the drive's node ID
 * @return 1 when both queries were answered; 0 with the failed query's cause in the
 *         last-error record (the writes' outcome is not examined) */
NOLVIK_API int32_t NolvikPrepareDrive(uint16_t node);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* NOLVIK_H */
