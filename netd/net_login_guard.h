// Login guard of the command port: bounds the logins in progress per peer
// address and in all; when all are taken, a new connection makes a waiting
// login give way (one of an address held back by failed logins, else one of
// a busier address), so neither idle connections nor floods of wrong
// passwords lock the real users out; an address whose logins failed twice
// or more since its last success is held back: it only takes free places
// and makes nobody give way. A login whose client hung up gives its place
// up at once, also while it waits for its turn or out a delay: a dead
// connection holds no place. Failed logins are
// judged and answered after a growing delay per address (the first at once,
// then 1 s, doubling to 30 s from the failure; a success clears it) and
// answered after the same delay per user name, so passwords cannot be
// tried quickly from one address or from many; a right password is
// answered at once. A delay counts from its own failure, never from the
// end of the delay before, so a flood's answers never queue up and none
// is due more than one delay after the flood's last failure. The reply
// codes stay those of the protocol. Logins of one address are judged one
// at a time, after its delay: the guard marks the one being judged. One
// clock serves the delays, the login wait and the age of a login; it can be
// replaced (tests move it instead of waiting). Memory is bounded: beyond
// the addresses it tracks (a tracked address gives its place up only once
// quiet for NET_GUARD_FORGET_MS), failed logins of addresses it cannot
// track share one standing, judged and delayed as a single address's, so
// more addresses never guess faster; NET_GUARD_KNOWN addresses that logged
// in are remembered apart, kept in a file under the data root across
// restarts (net_known_file.h), and keep a clean standing. Entered by the
// netsys listener and the login threads; one mutex inside, never held
// across a wait, a file write or by a caller.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

constexpr int NET_GUARD_ADDRESSES = 64;          // addresses with failures tracked apart at once
constexpr int NET_GUARD_KNOWN = 16;              // addresses that logged in, remembered apart
constexpr int64_t NET_GUARD_FORGET_MS = 600000;  // a tracked address quiet this long may give its place up
constexpr int NET_GUARD_USERS = 16;              // user names with failures remembered at once
constexpr int NET_LOGIN_PENDING_PER_ADDRESS = 4; // logins in progress from one address
constexpr int NET_LOGINS_AT_ONCE = 16;           // logins in progress in all
constexpr int NET_LOGIN_WAIT_MS = 5000;          // the login message must arrive within this
constexpr int64_t NET_LOGIN_DELAY_FIRST_MS = 1000;
constexpr int64_t NET_LOGIN_DELAY_MAX_MS = 30000;
constexpr int NET_GUARD_WAIT_STEP_MS = 20;       // a delayed answer looks at the clock this often

// Clock of the delays and of the login wait in milliseconds; nullptr
// restores the monotonic clock.
using NetGuardClock = int64_t (*)();
void NetGuard_SetClock(NetGuardClock now);
int64_t NetGuard_Now();
// How long a login waits for its message (tests shorten it); <= 0 restores
// NET_LOGIN_WAIT_MS.
void NetGuard_SetLoginWaitMs(int ms);
int NetGuard_LoginWaitMs();

// Time (guard clock) before which a login of ip is not judged: the delay of
// its earlier failures, or of those beyond the table when ip is not
// tracked and has no place; 0 none.
int64_t NetGuard_NotBefore(uint32_t ip);
// A login of ip failed (no such user, wrong password): the delay grows (the
// address's own, or the one shared beyond the table; an address that
// logged in is known no more). The time before which its answer must not
// go out: now for a first failure, else its delay from now.
int64_t NetGuard_Failed(uint32_t ip);
// Whether ip's failures are counted apart (it has a place in the table).
int NetGuard_Tracked(uint32_t ip);
// Whether ip is among the addresses that logged in lately (its logins give
// way to none that is not, and wait for a place before theirs).
int NetGuard_Known(uint32_t ip);
// Failed logins judged since the start (a test knows a delay was fixed
// before it moves the clock; the supervisor's report).
uint64_t NetGuard_FailedLogins();
// A login of ip succeeded: its delay is cleared and it is remembered among
// the NET_GUARD_KNOWN addresses that logged in (the one that logged in
// longest ago gives its place up), in the file too when they changed; the
// delay shared beyond the table stays.
void NetGuard_Succeeded(uint32_t ip);
// A wrong password for the user name (8 bytes at most) was given: that
// name's delay grows as an address's does. The time before which its answer
// must not go out.
int64_t NetGuard_UserFailed(const char *name);
// The user name logged in: its delay is cleared.
void NetGuard_UserSucceeded(const char *name);
// Waits until the guard clock reaches t, looking at stop and give_way
// (either may be nullptr) between steps, and at the connection fd (-1
// none) all the while. 1 reached; 0 stopped, gave way or fd's client hung up.
int NetGuard_WaitUntil(int64_t t, int fd, const std::atomic<int> *stop, const std::atomic<int> *give_way = nullptr);
// Waits up to ms (0: looks only) for the client of connection fd to hang
// up (it shut its sending side or the connection went), or for the poll
// events in also (POLLIN: bytes) when given. 1 it hung up; 0 not (yet).
int NetGuard_PeerGone(int fd, int ms, short also = 0);
// Keeps the addresses that logged in lately in the file at path (under the
// data root): they are read from it now, replacing those remembered (a
// missing file: none; a damaged one is told and read as none), and the
// file is replaced whenever they or their order change. An empty path
// keeps them in memory only (the command server's end, tests).
void NetGuard_KeepKnownIn(const std::string &path);

// ---- Logins in progress ----
// What a login in progress is doing; the ones waiting may give way.
enum NetLoginPhase : int {
  NET_LOGIN_SILENT = 0,   // connected, its login message not read yet
  NET_LOGIN_JUDGING = 1,  // message being read, or read: the user is checked
  NET_LOGIN_DELAYED = 2,  // waiting for its judgement or out a failure delay before its answer
  NET_LOGIN_ENDING = 3,   // its connection is being answered or closed
};
// Handle of a login in progress (an entry of the table and its use count).
struct NetLoginTicket {
  int index = -1;
  uint32_t generation = 0;
};
// A connection fd from ip starts a login. When all NET_LOGINS_AT_ONCE are
// taken and ip is not held back (two failed logins or more since its last
// success), a silent or delayed login gives way (one of an address that
// logged in lately only to another such): one of a held-back address, else
// one of an address with more logins in progress than ip;
// silent ones before delayed ones, the busiest address's, the oldest (on
// the guard's clock). A silent login whose whole login message is already
// there is about to be judged and gives way to none. Its give_way flag is
// set: a silent one's thread hands its connection, its message unread,
// back to the listener to wait for a place again; a delayed one is answered
// LOGIN_REFUSED, its connection shut down, and its thread ends. give_way
// is the login's own flag and must live until NetGuard_Release. 1 admitted
// (*ticket), 0 refused.
[[nodiscard]] int NetGuard_Admit(uint32_t ip, int fd, std::atomic<int> *give_way, NetLoginTicket *ticket);
// The login's whole message is there and its thread reads it now: from
// here it gives way no more (phase JUDGING). 0 when it gave way before,
// its message unread.
[[nodiscard]] int NetGuard_TakeMessage(const NetLoginTicket &ticket);
// Answers LOGIN_REFUSED on fd without waiting (a login the daemon will not
// judge is told so, never only closed). 1 sent whole.
int NetGuard_SendRefusal(int fd);
// The refusal, then fd closed (its unread bytes taken first, so the close
// resets nothing the client still has to read).
void NetGuard_RefuseAndClose(int fd);
// Whether a login of ip that NetGuard_Admit refused may wait for a place
// (the listener keeps it and asks again when places free): ip has fewer
// than NET_LOGIN_PENDING_PER_ADDRESS logins in progress and is not held
// back. 0: its connection is closed at once.
int NetGuard_MayWait(uint32_t ip);
// Logins of ip in progress (a place goes to the waiting login of the
// address with the fewest).
int NetGuard_InProgressOf(uint32_t ip);
// ---- Judgement: one login of an address at a time, after its delay ----
// Whether the login of ticket may be judged now: no other login of its
// address is being judged and the delay of the address's failures is over
// (guard clock). 1: it is now its address's login being judged (phase
// JUDGING) until NetGuard_EndJudgement or NetGuard_Release; 0 not yet; -1
// its entry is gone (it gave way).
int NetGuard_TryJudge(const NetLoginTicket &ticket);
// Waits as a delayed login (it may give way) until NetGuard_TryJudge gives
// 1, looking at stop and give_way between steps and at its connection all
// the while. 1 being judged; 0 it gave way, its client hung up or the
// module stops (nothing held).
int NetGuard_AwaitJudgement(const NetLoginTicket &ticket, const std::atomic<int> *stop,
                            const std::atomic<int> *give_way);
// The judgement of ticket's login is over (its failure or success noted
// with the guard): the next login of its address may be judged.
void NetGuard_EndJudgement(const NetLoginTicket &ticket);
// The login moves to another phase. Before it closes or hands over its
// connection it moves to NET_LOGIN_ENDING, after which no one shuts it down.
void NetGuard_SetPhase(const NetLoginTicket &ticket, int phase);
// The login has ended: its entry is free.
void NetGuard_Release(const NetLoginTicket &ticket);
// Readable once places may have changed for a waiting connection (a login
// ended or began to wait out a delay, an address's standing changed, a
// connection was handed back): the listener waits on it beside its socket
// instead of looking at fixed steps. NetGuard_NoteChange makes it readable,
// NetGuard_TakeChange empties it.
int NetGuard_ChangeFd();
void NetGuard_NoteChange();
void NetGuard_TakeChange();
// Logins in progress now (tests, the supervisor's report).
int NetGuard_InProgress();
// Forgets every address and user name (tests); logins in progress and the
// file stay.
void NetGuard_Reset();
