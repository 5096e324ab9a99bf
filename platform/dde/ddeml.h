#pragma once

#include "platform/win32/types.h"

#include <atomic>
#include <cstdint>
#include <string>

// The DDE management library on Unix domain sockets. Every instance that has
// a Qt event loop on its thread gets its callbacks there; a service it
// registers is a socket in a private folder of $XDG_RUNTIME_DIR, and
// registration notices reach every instance of every process through their
// own sockets in that folder. Client calls may come from any thread: they do
// their socket work on the caller's thread and, on a thread with an event
// loop, keep its events flowing while they wait.
namespace dde {

using win32::BOOL;
using win32::DWORD;
using win32::UINT;
using ULONG_PTR = std::uintptr_t;

// Handles are small numbers; 0 is "none". A callback answers TRUE or FALSE
// through its HDDEDATA result, so data handles never take those values.
using HSZ = std::uintptr_t;
using HCONV = std::uintptr_t;
using HDDEDATA = std::uintptr_t;

// Conversation contexts are not carried: callers pass nullptr.
struct CONVCONTEXT;

using PFNCALLBACK = HDDEDATA (*)(UINT uType, UINT uFmt, HCONV hconv, HSZ hsz1, HSZ hsz2,
                                 HDDEDATA hdata, ULONG_PTR dwData1, ULONG_PTR dwData2);

// Transaction classes and flags; a type's bits 4 to 7 number it.
constexpr UINT XCLASS_MASK = 0xFC00;
constexpr UINT XCLASS_BOOL = 0x1000;
constexpr UINT XCLASS_DATA = 0x2000;
constexpr UINT XCLASS_FLAGS = 0x4000;
constexpr UINT XCLASS_NOTIFICATION = 0x8000;

constexpr UINT XTYPF_NOBLOCK = 0x0002;
constexpr UINT XTYPF_NODATA = 0x0004;
constexpr UINT XTYPF_ACKREQ = 0x0008;

constexpr UINT XTYP_ERROR = 0x0000 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
constexpr UINT XTYP_ADVDATA = 0x0010 | XCLASS_FLAGS;
constexpr UINT XTYP_ADVREQ = 0x0020 | XCLASS_DATA | XTYPF_NOBLOCK;
constexpr UINT XTYP_ADVSTART = 0x0030 | XCLASS_BOOL;
constexpr UINT XTYP_ADVSTOP = 0x0040 | XCLASS_NOTIFICATION;
constexpr UINT XTYP_EXECUTE = 0x0050 | XCLASS_FLAGS;
constexpr UINT XTYP_CONNECT = 0x0060 | XCLASS_BOOL | XTYPF_NOBLOCK;
constexpr UINT XTYP_CONNECT_CONFIRM = 0x0070 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
constexpr UINT XTYP_XACT_COMPLETE = 0x0080 | XCLASS_NOTIFICATION;
constexpr UINT XTYP_POKE = 0x0090 | XCLASS_FLAGS;
constexpr UINT XTYP_REGISTER = 0x00A0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
constexpr UINT XTYP_REQUEST = 0x00B0 | XCLASS_DATA;
constexpr UINT XTYP_DISCONNECT = 0x00C0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
constexpr UINT XTYP_UNREGISTER = 0x00D0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
constexpr UINT XTYP_WILDCONNECT = 0x00E0 | XCLASS_DATA | XTYPF_NOBLOCK;
constexpr UINT XTYP_MONITOR = 0x00F0 | XCLASS_NOTIFICATION | XTYPF_NOBLOCK;
constexpr UINT XTYP_MASK = 0x00F0;
constexpr UINT XTYP_SHIFT = 4;

constexpr UINT CF_TEXT = 1;

constexpr int CP_WINANSI = 1004;
constexpr int CP_WINUNICODE = 1200;

// DdeInitialize command flags. Monitor flags are accepted and have no effect.
constexpr DWORD APPCLASS_STANDARD = 0x00000000;
constexpr DWORD APPCMD_CLIENTONLY = 0x00000010;
constexpr DWORD MF_ERRORS = 0x10000000;
constexpr DWORD MF_CONV = 0x40000000;

constexpr UINT DNS_REGISTER = 0x0001;
constexpr UINT DNS_UNREGISTER = 0x0002;
constexpr UINT DNS_FILTERON = 0x0004;
constexpr UINT DNS_FILTEROFF = 0x0008;

// Acknowledgement flags: what a poke or execute callback returns, and the
// result word of a client transaction.
constexpr DWORD DDE_FACK = 0x8000;
constexpr DWORD DDE_FBUSY = 0x4000;
constexpr DWORD DDE_FNOTPROCESSED = 0x0000;

constexpr DWORD TIMEOUT_ASYNC = 0xFFFFFFFF;
constexpr UINT HDATA_APPOWNED = 0x0001;

constexpr UINT DMLERR_NO_ERROR = 0;
constexpr UINT DMLERR_FIRST = 0x4000;
constexpr UINT DMLERR_ADVACKTIMEOUT = 0x4000;
constexpr UINT DMLERR_BUSY = 0x4001;
constexpr UINT DMLERR_DATAACKTIMEOUT = 0x4002;
constexpr UINT DMLERR_DLL_NOT_INITIALIZED = 0x4003;
constexpr UINT DMLERR_DLL_USAGE = 0x4004;
constexpr UINT DMLERR_EXECACKTIMEOUT = 0x4005;
constexpr UINT DMLERR_INVALIDPARAMETER = 0x4006;
constexpr UINT DMLERR_LOW_MEMORY = 0x4007;
constexpr UINT DMLERR_MEMORY_ERROR = 0x4008;
constexpr UINT DMLERR_NOTPROCESSED = 0x4009;
constexpr UINT DMLERR_NO_CONV_ESTABLISHED = 0x400A;
constexpr UINT DMLERR_POKEACKTIMEOUT = 0x400B;
constexpr UINT DMLERR_POSTMSG_FAILED = 0x400C;
constexpr UINT DMLERR_REENTRANCY = 0x400D;
constexpr UINT DMLERR_SERVER_DIED = 0x400E;
constexpr UINT DMLERR_SYS_ERROR = 0x400F;
constexpr UINT DMLERR_UNADVACKTIMEOUT = 0x4010;
constexpr UINT DMLERR_UNFOUND_QUEUE_ID = 0x4011;
constexpr UINT DMLERR_LAST = 0x4011;

// Limits of what travels between instances. Names stay within the 1024-byte
// buffers callers keep for them.
constexpr std::size_t MaxStringLength = 1023;
constexpr std::size_t MaxDataSize = 64 * 1024;
// How long DdeConnect waits for the services it tries to answer; a test
// may lengthen it.
inline std::atomic<int> ConnectTimeoutMs{5000};

// Instances. *pidInst must be 0 (a new instance) or a live instance whose
// flags are replaced. Callbacks run on the calling thread's event loop.
UINT DdeInitialize(DWORD* pidInst, PFNCALLBACK pfnCallback, DWORD afCmd, DWORD ulRes);
BOOL DdeUninitialize(DWORD idInst);
// The instance's last error, which is then reset.
UINT DdeGetLastError(DWORD idInst);

// String handles: one handle per text of the process, whatever its case; the
// text kept is the spelling first made.
HSZ DdeCreateStringHandle(DWORD idInst, const char* psz, int iCodePage);
HSZ DdeCreateStringHandle(DWORD idInst, const std::string& text, int iCodePage);
BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz);
// Copies at most cchMax - 1 bytes and a terminating zero; returns the bytes
// copied, or the whole length when psz is null. 0 for an unknown handle.
DWORD DdeQueryString(DWORD idInst, HSZ hsz, char* psz, DWORD cchMax, int iCodePage);
// The whole text; empty for an unknown handle.
std::string DdeQueryString(DWORD idInst, HSZ hsz);
// -1, 0 or 1, comparing the texts without regard to case; a null handle is lowest.
int DdeCmpStringHandles(HSZ hsz1, HSZ hsz2);

// Data handles. A handle that a server callback returns is freed once its
// data has been sent, unless made with HDATA_APPOWNED; a handle that
// DdeClientTransaction returns belongs to the caller.
HDDEDATA DdeCreateDataHandle(DWORD idInst, const void* pSrc, DWORD cb, DWORD cbOff, HSZ hszItem,
                             UINT wFmt, UINT afCmd);
// Copies from offset cbOff at most cbMax bytes and returns the count; with a
// null pDst, returns the size of the data.
DWORD DdeGetData(HDDEDATA hData, void* pDst, DWORD cbMax, DWORD cbOff);
BOOL DdeFreeDataHandle(HDDEDATA hData);

// Registers or unregisters a service (hsz1 0 with DNS_UNREGISTER: all of the
// instance's services); every instance's callback gets XTYP_REGISTER or
// XTYP_UNREGISTER. Non-zero on success.
HDDEDATA DdeNameService(DWORD idInst, HSZ hsz1, HSZ hsz2, UINT afCmd);

// Opens a conversation with the first instance serving the service that
// accepts the topic; 0 when none does (DMLERR_NO_CONV_ESTABLISHED).
HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, const CONVCONTEXT* pCC);
// Ends a conversation from either side; the partner's callback gets
// XTYP_DISCONNECT.
BOOL DdeDisconnect(HCONV hConv);

// Synchronous XTYP_REQUEST, XTYP_POKE or XTYP_EXECUTE, waiting at most
// dwTimeout ms. A request answers a data handle, the others TRUE; 0 on
// failure. A partner that dies or does not answer in time gives the type's
// time-out error.
HDDEDATA DdeClientTransaction(const void* pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt,
                              UINT wType, DWORD dwTimeout, DWORD* pdwResult);

}  // namespace dde
