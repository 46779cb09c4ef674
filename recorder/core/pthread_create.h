// Thread launchers of vigil, the thread bodies they start, and the orderly
// stop of the permanent threads. Launchers are called by start-up, the main
// loop and the menus; Thread_* by every thread body and the SIGTERM path.
// Launchers never join: each body detaches itself as its first action.
#pragma once
#include <atomic>
#include <cstdint>

// Launchers: result 1 when the thread was created, 0 when creation failed.
// Permanent threads (counted for Thread_WaitStopped):
int pthread_create_input();
int pthread_create_manager();
int pthread_create_gpio();
int pthread_create_diskm();
int pthread_create_enc();
int pthread_create_queue();
int pthread_create_record();
int pthread_create_mobilemsg();
// Started on demand (not counted):
int pthread_create_setup();
// A decoder still ending (its stop asked, or its file at its end) is
// waited for up to DEC_START_WAIT_MS: 0 also when it still runs then.
int pthread_create_dec();
int pthread_create_just_no_action();
int pthread_create_intercomDec();  // 0 also while a relay still runs
// Menu threads launched and not yet out of their body (counted by the
// launcher before the thread exists, so a visit just asked for is seen).
int Thread_SetupRunning();
// 1 while a talk relay thread is inside its body.
int Thread_IntercomRunning();
// Stops the playback decoder: asks it to end and waits until it has left its
// body (it frees its own resources and posts its end message), at most
// DEC_STOP_WAIT_MS. Result 1 stopped (or none running), 0 still running.
constexpr int DEC_STOP_WAIT_MS = 2000;
constexpr int DEC_START_WAIT_MS = 10000;
int pthread_cancel_dec();
// 1 while a stop of the decoder is asked (from pthread_cancel_dec until the
// next pthread_create_dec). Read by the decoder thread.
int Thread_DecStopWanted();
// The number of the decoder run last started (each start counts one): a
// decoder's end message carries its run, so the menus can tell the end of
// an earlier playback's decoder, taken late, from the current one's.
uint16_t Thread_DecRun();
// 1 while a decoder thread is inside its body.
int Thread_DecRunning();

// Thread bodies, each in the file of its name.
void *pthread_input(void *);
void *pthread_manager(void *);
void *pthread_gpio(void *);
void *pthread_diskm(void *);
void *pthread_enc(void *);
void *pthread_queue(void *);
void *pthread_record(void *);
void *pthread_mobilemsg(void *);
void *pthread_setup(void *);
void *pthread_dec(void *);
void *pthreadJustNoAction(void *);
void *pthread_intercomDec(void *);

// Orderly stop (SIGTERM): bodies leave their loops once a stop is requested.
void Thread_RequestStop();
// Registers a function that Thread_RequestStop calls after setting the stop
// flag, for a thread that sleeps on something other than Thread_WaitStop
// (the function wakes it). At most a few; a function registered twice is
// kept once. Result 1, 0 when the table is full.
int Thread_OnStop(void (*wake)());
// 1 once a stop was requested. Read by every thread loop.
[[nodiscard]] int Thread_StopRequested();
// Waits up to ms for a stop request; 1 when one is pending. Loops use it as
// their pause so that a stop ends the pause at once.
int Thread_WaitStop(int ms);
// Waits up to timeout_ms until every launched permanent thread has left its
// body (returned, exited or was cancelled). Result 1 all gone, 0 timeout.
[[nodiscard]] int Thread_WaitStopped(int timeout_ms);
// Number of permanent threads inside their bodies now.
int Thread_RunningCount();
// Clears a stop request once every permanent thread is gone, so threads can
// be started again (tests). Result 1 cleared, 0 threads still running.
int Thread_ResetStop();

// Start flag of a thread body: sets it to 1 and wakes the start wait.
void Thread_ReportStarted(std::atomic<uint8_t> &init_ok);
// Number of start flags reported so far (read before looking at the flags).
uint64_t Thread_StartReports();
// Start wait of start-up: waits up to ms until more than `seen` start flags
// were reported or a stop is requested. Result 1 when one was reported.
int Thread_WaitStartReport(uint64_t seen, int ms);

// Start-up wait of a thread body: waits until MainInitOK is 1. Result 1
// ready, 0 when a stop was requested first.
int Thread_WaitMainInit();
