// What the recorder programs leave behind on a data root: an orderly stop
// of vigil removes the root's frame rings (segments and semaphores) and the
// link's queues; vigilnet removes the queue it made and nothing of vigil's.
// A second vigil on the same root refuses to start and touches nothing of
// the first. A start stage that fails names itself and leaves nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ipc.h"
#include "common/shm_ring.h"
#include "platform/root.h"
#include "tests/support/test_support.h"
#include "tests/support/vigil_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kVigilQueues[] = {1, 2};  // the link's queues: to vigil, to vigilnet
constexpr int kNetsysQueue = 3;         // vigilnet's own

// The System V objects of the root that exist now, as "queue 1", "shm 4" ...
std::vector<std::string> RootObjects() {
  std::vector<std::string> out;
  for (int proj = 1; proj <= 9; proj++) {
    const key_t key = Ipc_Key(IPC_KEY_PATH, proj);
    if (key == -1) continue;
    if (msgget(key, 0) >= 0) out.push_back("queue " + std::to_string(proj));
    if (shmget(key, 0, 0) >= 0) out.push_back("shm " + std::to_string(proj));
    if (semget(key, 0, 0) >= 0) out.push_back("sem " + std::to_string(proj));
  }
  return out;
}

std::vector<std::string> VigilObjects() {
  std::vector<std::string> out;
  for (int q : kVigilQueues) out.push_back("queue " + std::to_string(q));
  for (const ShmRingSpec &r : SHM_RINGS) {
    out.push_back("shm " + std::to_string(r.shm_key));
    out.push_back("sem " + std::to_string(r.sem_key));
  }
  return out;
}

bool Has(const std::vector<std::string> &v, const std::string &item) {
  return std::find(v.begin(), v.end(), item) != v.end();
}

class OrderlyStop : public VigilOnTempRoot {
 protected:
  void TearDown() override {
    StopChild(&net);
    StopChild(&second);
    VigilOnTempRoot::TearDown();
  }
  ChildProcess net, second;
};

TEST_F(OrderlyStop, EachProgramRemovesTheSystemVObjectsItMade) {
  ASSERT_TRUE(StartVigil());
  ASSERT_TRUE(WaitFor([] { return Has(RootObjects(), "queue 2"); }, kWaitContentMs));  // made once the main loop runs
  for (const std::string &o : VigilObjects()) EXPECT_TRUE(Has(RootObjects(), o)) << o;

  ASSERT_TRUE(net.Start("vigilnet", {"--root", root.dir, "--port-base", "0"}, root.dir + "/vigilnet.out"));
  ASSERT_TRUE(net.WaitOutput("vigilnet: serving", kWaitContentMs)) << net.Output();
  EXPECT_TRUE(Has(RootObjects(), "queue " + std::to_string(kNetsysQueue)));
  net.Signal(SIGTERM);
  ASSERT_TRUE(net.Wait(kWaitContentMs));
  EXPECT_EQ(RootObjects(), VigilObjects()) << "vigilnet removes its own queue and nothing of vigil's";

  vigil.Signal(SIGTERM);
  ASSERT_TRUE(vigil.Wait(kWaitContentMs));
  ASSERT_TRUE(WIFEXITED(vigil.status)) << vigil.Output();
  EXPECT_EQ(WEXITSTATUS(vigil.status), 0) << vigil.Output();
  EXPECT_TRUE(RootObjects().empty()) << testing::PrintToString(RootObjects());
}

TEST_F(OrderlyStop, ASecondRecorderOnTheSameRootRefusesAndLeavesTheFirstAlone) {
  ASSERT_TRUE(StartVigil());
  ASSERT_TRUE(WaitFor([] { return Has(RootObjects(), "queue 2"); }, kWaitContentMs));
  ASSERT_TRUE(second.Start("vigil", {"--root", root.dir}, root.dir + "/second.out"));
  ASSERT_TRUE(second.Wait(kWaitContentMs));
  EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 1) << second.Output();
  EXPECT_NE(second.Output().find("another vigil runs on the data root"), std::string::npos) << second.Output();
  EXPECT_EQ(RootObjects(), VigilObjects());
  EXPECT_EQ(kill(vigil.pid, 0), 0) << "the first recorder still runs";
}

TEST_F(OrderlyStop, AFailedStartStageNamesItselfAndLeavesNothing) {
  // The board console's socket cannot be made where a directory stands.
  fs::create_directories(root.dir + "/board/console.sock/x");
  ASSERT_TRUE(vigil.Start("vigil", {"--root", root.dir}, root.dir + "/vigil.out"));
  ASSERT_TRUE(vigil.Wait(kWaitContentMs)) << vigil.Output();
  EXPECT_TRUE(WIFEXITED(vigil.status) && WEXITSTATUS(vigil.status) == 1) << vigil.Output();
  const std::string out = vigil.Output();
  EXPECT_NE(out.find("board console not started"), std::string::npos) << out;
  EXPECT_NE(out.find("!!! ERROR: Main_StageBoard failure,exit !!!"), std::string::npos) << out;
  EXPECT_EQ(out.find("Main init OK"), std::string::npos) << out;
  EXPECT_TRUE(RootObjects().empty()) << testing::PrintToString(RootObjects());
}

}  // namespace
