// Who may use the recorder: the user check (name and password against the
// fifteen user records of the User section) and the remote rights of a
// record. Shared by the recorder (lock screen, mobile service) and the
// network daemon (logins, rights of a session). Pure: a record copy in, a
// result out; entered by any thread. Never prints a password.
#pragma once
#include <cstdint>

#include "common/dvrsetup.h"

// Results of the user checks.
enum USER_CHECK_RESULT : int {
  USER_CHECK_OK = 16,
  USER_CHECK_NO_USER = 17,      // no such user, or the entry is disabled
  USER_CHECK_BAD_PASSWORD = 18,
};

// Remote right kinds (fields of USER_REMOTE_ACCESS).
enum NET_RIGHT_KIND : int {
  NET_RIGHT_SETUP = 1,     // read and change settings, camera names, alarm in/out
  NET_RIGHT_SYSINFO = 2,   // system status
  NET_RIGHT_PLAYBACK = 4,  // record database, remote play, download
  NET_RIGHT_LOG = 5,       // logs
  NET_RIGHT_PTZ = 6,       // PTZ
  NET_RIGHT_CHANNEL = 8,   // live channels (mask)
  NET_RIGHT_MOBILE = 9,    // the mobile-phone service
};

constexpr int USER_NAME_LEN = 8;      // names are compared over at most 8 bytes
constexpr int USER_PASSWORD_LEN = 8;  // passwords likewise

// 1 when two name or password fields hold the same text over 8 bytes,
// stopping at a NUL (a field may be full, without a NUL).
int User_TextEquals(const char *a, const char *b);

// Name and password against the user records: the first record bearing the
// name decides. An empty name or no such record: 17; a disabled record: 17
// whatever the password, so a disabled account cannot be used to test
// passwords; a wrong password, an empty one, or a record whose stored
// password is empty: 18; else 16 with *user_index set (when given). This is
// the one password comparison of the system: network logins, the lock
// screen and login page, the board console and the mobile service use it.
int User_Check(const USER_RECORD users[SETUP_USER_COUNT], const char *name, const char *password,
               int *user_index);
// 1 when some enabled record has a name and a password: someone can log in.
int User_AnyCanLogIn(const USER_RECORD users[SETUP_USER_COUNT]);
// 1 when an enabled record lacks its name or its password: nobody could
// ever log in with it.
int User_EntryUnusable(const USER_RECORD &user);
// A disabled record holds no password: clears the password of every
// disabled record. The number of records that held one.
int User_ClearDisabledPasswords(USER_RECORD users[SETUP_USER_COUNT]);

// Password of one record: 17 disabled, 18 wrong or empty (typed or
// stored), 16 right.
int User_CheckPassword(const USER_RECORD &user, const char *password);

// Value of a remote right of a record's rights (0 = none). An unknown kind
// prints "Error in pthread_setup:No this right[<kind>]" and gives 0.
uint32_t User_RemoteRight(const USER_REMOTE_ACCESS &rights, int kind);
