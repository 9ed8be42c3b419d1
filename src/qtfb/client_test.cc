#include "qtfb/client.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qtfb/wire.h"
#include "testing/temp_dir.h"

namespace qtfb {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

// A shared-memory file /dev/shm/qtfb_<number> owned by one test.
class ShmFile {
 public:
  explicit ShmFile(size_t size) {
    static std::atomic<int> seq{0};
    // Keeps numbers distinct between processes and for up to 100 files within one: pid 12345 and
    // seq 3 give 1000000000 + 1234500 + 3 = 1001234503. The largest possible value, 1099999999,
    // still fits in the int32 the init response carries.
    number_ = 1000000000 + (::getpid() % 1000000) * 100 + seq++ % 100;
    path_ = "/dev/shm/qtfb_" + std::to_string(number_);
    // O_TRUNC plus ftruncate means a file left over from an earlier run starts at exactly `size`
    // zero bytes.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  ~ShmFile() { ::unlink(path_.c_str()); }
  int Number() const { return number_; }
  const std::string& Path() const { return path_; }

 private:
  int number_;
  std::string path_;
};

// A stand-in shim that serves one connection: it reads the init packet, answers with whatever
// bytes the test chose (never, for nullopt), and then lets the test send packets or hang up.
class TestShim {
 public:
  TestShim(std::string path, std::optional<Bytes> answer) : path_(std::move(path)) {
    listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listenFd_, 1), 0);
    // The answer decides what the client sees. nullopt reads the init and then stays silent with
    // the connection open, so the client times out. An empty answer shuts the connection down, so
    // the client reads end of file. Any other bytes are sent as one packet.
    server_ = std::thread([this, answer = std::move(answer)] {
      // The destructor's shutdown of the listening socket is what ends this accept when no client
      // ever connects.
      conn_ = ::accept(listenFd_, nullptr, nullptr);
      if (conn_ < 0) return;
      uint8_t buf[64];
      ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
      if (n > 0) init_.assign(buf, buf + n);
      if (!answer) return;
      if (answer->empty()) {
        ::shutdown(conn_, SHUT_RDWR);
      } else {
        ::send(conn_, answer->data(), answer->size(), MSG_NOSIGNAL);
      }
    });
  }
  // Order matters: shutting down the listener releases a pending accept, so the join cannot hang,
  // and conn_ is closed only once the thread that set it has finished.
  ~TestShim() {
    ::shutdown(listenFd_, SHUT_RDWR);
    if (server_.joinable()) server_.join();
    if (conn_ >= 0) ::close(conn_);
    ::close(listenFd_);
  }

  // Waits for the init exchange to finish and returns the init packet.
  Bytes Init() {
    // After the join, init_ and conn_ no longer change; the joinable check lets Send, HangUp and
    // Next call this repeatedly.
    if (server_.joinable()) server_.join();
    return init_;
  }
  void Send(const wire::RecvPacket& p) {
    Init();
    ASSERT_EQ(::send(conn_, p.data(), p.size(), MSG_NOSIGNAL), static_cast<ssize_t>(p.size()));
  }
  void HangUp() {
    Init();
    ::close(conn_);
    conn_ = -1;
  }
  // The next packet the client sent after init, or nothing within 2 seconds.
  std::optional<Bytes> Next() {
    Init();
    // A two-second receive timeout turns a packet the client never sent into a failed test instead
    // of a hung one.
    timeval tv{2, 0};
    ::setsockopt(conn_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    uint8_t buf[64];
    ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
    // -1 covers the timeout and 0 a closed connection; both count as no packet.
    if (n <= 0) return std::nullopt;
    return Bytes(buf, buf + n);
  }

 private:
  std::string path_;
  int listenFd_ = -1;
  int conn_ = -1;
  Bytes init_;
  std::thread server_;
};

Bytes Answer(int32_t number, uint64_t size) {
  auto p = wire::EncodeInitResponse(number, size);
  return Bytes(p.begin(), p.end());
}

// Polls for up to 500 × 10 ms = 5 s before giving up.
bool WaitClosed(const Signal& s) {
  for (int i = 0; i < 500 && !s.Closed(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return s.Closed();
}

TEST(QtfbKey, FromText) {
  struct Case {
    const char* text;
    uint32_t want;
  } cases[] = {
      {nullptr, 245209899},        {"", 245209899},   {"abc", 245209899}, {"12x", 245209899},
      {"-1", 245209899},           {"+5", 245209899}, {" 5", 245209899},  {"4294967296", 245209899},
      {"4294967295", 4294967295u}, {"0", 0},          {"0042", 42},       {"245209899", 245209899},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyFromText(c.text), c.want) << (c.text ? c.text : "(unset)");
  }
  ::setenv("QTFB_KEY", "123", 1);
  EXPECT_EQ(KeyFromEnv(), 123u);
  ::unsetenv("QTFB_KEY");
  EXPECT_EQ(KeyFromEnv(), kDefaultKey);
}

TEST(QtfbFormat, ByPanel) {
  EXPECT_EQ(FormatFor(1404, 1872), 0);
  EXPECT_EQ(FormatFor(954, 1696), 6);
  EXPECT_EQ(FormatFor(1620, 2160), 3);
  // The panel sizes are matched as given, so the swapped orientation of a known panel still gets
  // the generic code 3.
  EXPECT_EQ(FormatFor(1872, 1404), 3);
  EXPECT_EQ(FormatFor(800, 600), 3);
}

// What each sending operation puts on the socket, byte for byte.
TEST(QtfbWire, ClientPacketsAreExact) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
  // The socket pair stands in for the shim, and Adopt gets an empty span because nothing is drawn
  // here.
  auto client = Client::Adopt(sv[0], {});
  struct Case {
    const char* name;
    base::Status (*op)(Client&);
    Bytes want;
  } cases[] = {
      {"partial", [](Client& c) { return c.PartialUpdate(10, 20, 30, 40); },
       Hex({1, 0, 0, 0, 1, 0, 0, 0, 0x0A, 0, 0, 0, 0x14, 0, 0, 0, 0x1E, 0, 0, 0, 0x28, 0, 0, 0})},
      {"partial negative", [](Client& c) { return c.PartialUpdate(-1, 0x01020304, 0, 1); },
       Hex({1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 0, 0, 0, 0, 1, 0, 0, 0})},
      {"full", [](Client& c) { return c.FullUpdate(); },
       Hex({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"refresh mode", [](Client& c) { return c.SetRefreshMode(4); },
       Hex({5, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"full refresh", [](Client& c) { return c.RequestFullRefresh(); },
       Hex({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.op(*client)) << c.name;
    uint8_t buf[64];
    // MSG_DONTWAIT requires the packet to be on the socket already when the call returns, and a
    // length of 24 shows each operation sends exactly one packet.
    ssize_t n = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_EQ(n, 24) << c.name;
    EXPECT_EQ(Bytes(buf, buf + n), c.want) << c.name;
  }
  client->Close();
  ::close(sv[1]);
}

TEST(QtfbWire, ShimPacketsAreExact) {
  // Key 0x01020304 appears little-endian at byte 4 and format 3 at byte 8, with every other byte
  // zero.
  auto init = wire::EncodeInit(0x01020304, 3);
  EXPECT_EQ(Bytes(init.begin(), init.end()),
            Hex({0, 0, 0, 0, 4, 3, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The 9s sit in the type and padding bytes, which decoding ignores. Bytes 16–18 (0x80 0xC9 0x6A)
  // give 0x6AC980 = 6998400, which is 1620 × 2160 pixels × 2 bytes.
  auto resp = wire::Decode<wire::InitResponse>(
      Hex({9, 9, 9, 9, 9, 9, 9, 9, 7, 0, 0, 0, 9, 9, 9, 9, 0x80, 0xC9, 0x6A, 0, 0, 0, 0, 0}));
  EXPECT_EQ(resp.shmNumber, 7);
  EXPECT_EQ(resp.shmSize, 6998400u);
  // A -5 in d encodes as FB FF FF FF at byte 24, after type 4 at byte 0 and the other fields at
  // bytes 8 to 20.
  auto in = wire::EncodeInput(33, 2, 100, 200, -5);
  EXPECT_EQ(Bytes(in.begin(), in.end()),
            Hex({4,   0, 0, 0, 0,   0, 0, 0, 33,   0,    0,    0,    2, 0, 0, 0,
                 100, 0, 0, 0, 200, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

class QtfbConnect : public ::testing::Test {
 protected:
  std::string Sock() const { return dir_ / "qtfb.sock"; }
  testing_util::TempDir dir_;
};

TEST_F(QtfbConnect, InitExchangeMapsTheAnnouncedBuffer) {
  ShmFile shm(4096);
  TestShim shim(Sock(), Answer(shm.Number(), 4096));
  auto c = Connect(0x0EA2A82B, 6, Sock());
  ASSERT_TRUE(c) << c.error().message();
  auto& client = **c;
  EXPECT_EQ(shim.Init(), Bytes({0, 0, 0, 0, 0x2B, 0xA8, 0xA2, 0x0E, 6, 0, 0, 0,
                                0, 0, 0, 0, 0,    0,    0,    0,    0, 0, 0, 0}));
  EXPECT_EQ(client.Shm.size(), 4096u);
  // This Connect leaves the panel size at the defaults.
  EXPECT_EQ(client.Width, 1620);
  EXPECT_EQ(client.Height, 2160);
  // The mapping is shared with the file the shim named.
  client.Shm[4095] = 0xAB;
  int fd = ::open(shm.Path().c_str(), O_RDONLY);
  uint8_t b = 0;
  ASSERT_EQ(::pread(fd, &b, 1, 4095), 1);
  ::close(fd);
  EXPECT_EQ(b, 0xAB);
  ASSERT_TRUE(client.PartialUpdate(1, 2, 3, 4));
  auto next = shim.Next();
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, Bytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_FALSE(client.Terminated.Closed());
  client.Close();
  EXPECT_TRUE(client.Terminated.Closed());
  EXPECT_TRUE(client.Shm.empty());
}

TEST_F(QtfbConnect, Errors) {
  ShmFile shm(100);
  // Dropping the last byte of the 32-byte answer gives the 31-byte short packet.
  Bytes shortAnswer = Answer(shm.Number(), 100);
  shortAnswer.pop_back();
  // A number nobody created: the client must open the number from the answer, not the key.
  int missing = shm.Number() + 7;
  struct Case {
    const char* name;
    std::optional<Bytes> answer;  // nullopt: no shim listening
    std::string want;
  } cases[] = {
      {"no shim", std::nullopt, "connect " + Sock() + ": No such file or directory"},
      {"31 bytes", shortAnswer, "recv init response (n=31): short packet"},
      {"hang up", Bytes{}, "recv init response (n=0): connection closed"},
      {"no buffer", Answer(missing, 100),
       "open /dev/shm/qtfb_" + std::to_string(missing) + ": No such file or directory"},
      {"announced too much", Answer(shm.Number(), 101),
       "mmap: " + shm.Path() + " holds 100 bytes but the shim announced 101"},
      {"empty buffer", Answer(shm.Number(), 0), "mmap: Invalid argument"},
  };
  for (const auto& c : cases) {
    std::optional<TestShim> shim;
    if (c.answer) shim.emplace(Sock(), *c.answer);
    auto r = Connect(1, 3, Sock());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.want) << c.name;
    // The shim goes first, then the socket path is removed so the next case can bind it again.
    shim.reset();
    ::unlink(Sock().c_str());
  }
}

TEST_F(QtfbConnect, ShimThatNeverAnswersInitTimesOut) {
  using namespace std::chrono_literals;
  EXPECT_EQ(kInitTimeout, 10s);
  TestShim shim(Sock(), std::nullopt);
  const auto t0 = std::chrono::steady_clock::now();
  // 300 ms replaces the 10 s default so the test stays fast while the message still reports the
  // value passed.
  auto r = Connect(1, 3, Sock(), 300ms);
  const auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "recv init response (n=0): no answer within 300 ms");
  EXPECT_TRUE(r.error().Is(base::Code::kTimeout));
  EXPECT_GE(waited, 250ms);  // poll counts whole milliseconds from its own start
  // The upper bound catches a wait that ignores the timeout.
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(shim.Init().size(), 24u);  // it did get the init
}

TEST_F(QtfbConnect, ShrunkSharedBufferIsReported) {
  ShmFile shm(4096);
  TestShim shim(Sock(), Answer(shm.Number(), 4096));
  auto c = Connect(1, 3, Sock());
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_TRUE((*c)->CheckShm());
  // One byte under the 4096 mapped is enough to be reported.
  ASSERT_EQ(::truncate(shm.Path().c_str(), 4095), 0);
  auto s = (*c)->CheckShm();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "qtfb: the shim shrank the shared frame buffer to 4095 bytes under the 4096 mapped; "
            "stopping instead of drawing past its end");
  // Growing is harmless.
  ASSERT_EQ(::truncate(shm.Path().c_str(), 8192), 0);
  EXPECT_TRUE((*c)->CheckShm());
  (*c)->Close();
  // After Close there is no mapping left to check, so the result is OK again.
  EXPECT_TRUE((*c)->CheckShm());  // nothing mapped any more
}

TEST_F(QtfbConnect, ReceiverQueuesInputAndEndsOnTerminate) {
  ShmFile shm(64);
  TestShim shim(Sock(), Answer(shm.Number(), 64));
  auto c = Connect(1, 3, Sock());
  ASSERT_TRUE(c) << c.error().message();
  auto& client = **c;
  wire::RecvPacket other{};
  // Types 2 and 5 are neither input nor terminate; the count of 64 below shows they queue nothing.
  other[0] = 2;
  shim.Send(other);
  other[0] = 5;
  shim.Send(other);
  // 70 contacts: the queue keeps the first 64 and drops the rest without stalling the reader.
  for (int i = 0; i < 70; i++) shim.Send(wire::EncodeInput(16 + i % 2, 1, i, 1000 + i, 7));
  // Type 3 ends the receiver even though the socket stays open.
  shim.Send(wire::EncodeTerminate());
  // Packets arrive in order, so by the time terminate closes the signal every input before it has
  // been handled.
  ASSERT_TRUE(WaitClosed(client.Terminated));
  EXPECT_EQ(client.Input.Size(), 64u);
  for (int i = 0; i < 64; i++) {
    auto e = client.Input.TryPop();
    ASSERT_TRUE(e);
    // The queue holds the first 64 events (i = 0…63) in arrival order; events 64 to 69 were
    // dropped.
    EXPECT_EQ(*e, (InputEvent{16 + i % 2, 1, i, 1000 + i, 7}));
  }
  EXPECT_FALSE(client.Input.TryPop());
}

TEST_F(QtfbConnect, ClosedSocketTerminatesAndSendsFailQuietly) {
  ShmFile shm(64);
  TestShim shim(Sock(), Answer(shm.Number(), 64));
  auto c = Connect(1, 3, Sock());
  ASSERT_TRUE(c) << c.error().message();
  // Closing the shim's end makes the receiver read end of file, which closes Terminated.
  shim.HangUp();
  ASSERT_TRUE(WaitClosed((*c)->Terminated));
  // No SIGPIPE: the send reports the broken connection.
  auto s = (*c)->FullUpdate();
  ASSERT_FALSE(s);
  // The error comes back as a status, and the process is not killed by SIGPIPE.
  EXPECT_EQ(s.error().message(), "Broken pipe");
  (*c)->Close();
  (*c)->Close();
}

TEST_F(QtfbConnect, CloseStopsABlockedReceiver) {
  ShmFile shm(64);
  TestShim shim(Sock(), Answer(shm.Number(), 64));
  auto c = Connect(1, 3, Sock());
  ASSERT_TRUE(c) << c.error().message();
  // The init exchange is over and the shim sends nothing more, so the receiver is blocked waiting;
  // Close must still return with it stopped.
  shim.Init();
  EXPECT_FALSE((*c)->Terminated.Closed());
  (*c)->Close();
  EXPECT_TRUE((*c)->Terminated.Closed());
  // After Close, sends fail (EBADF per the header).
  EXPECT_FALSE((*c)->FullUpdate());
}

}  // namespace
}  // namespace qtfb
