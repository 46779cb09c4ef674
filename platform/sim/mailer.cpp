// Mail program of the host: parses the command line of the recorder's mail
// program, reads its settings file, the body (standard input) and the
// attachment from the data root, and writes one MIME message per run into
// the outbox: a text part and, when given, the attachment in base64. The
// file appears whole (written under a temporary name, then renamed).
// Entered by whichever thread runs the program; files are numbered under
// one mutex. Reads no more than the bounds below of any file.
#include "platform/mailer.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/clock.h"
#include "platform/command.h"
#include "platform/eventlog.h"
#include "platform/root.h"

namespace fs = std::filesystem;

namespace {

// A longer body is cut here, not refused; the attachment and settings limits below work the same
// way through ReadFile.
constexpr size_t kBodyMax = 64 * 1024;          // body bytes taken
constexpr size_t kAttachmentMax = 4 * 1024 * 1024;
constexpr size_t kConfMax = 4096;
// A multiple of 4, so whole groups fill a line exactly: 19 groups, or 57 input bytes.
constexpr size_t kBase64Line = 76;              // characters per encoded line
// 2 means the command line was refused before any file was read; 1 means a needed file was
// missing, unusable or could not be written.
constexpr int kExitUsage = 2, kExitFailed = 1;

// Taken only after all input has been read, then held until SimEmail returns, so two threads
// cannot pick the same number.
std::mutex g_outbox_mutex;  // numbering and renaming of the messages

struct MailSettings {
  std::string server, port, name, email;
};

// Reads at most max bytes of a board file; false when it cannot be opened.
bool ReadFile(const std::string &board_path, size_t max, std::string *out) {
  // Only absolute board paths are accepted; an empty path, such as a run without an input file,
  // counts as a missing file.
  if (board_path.empty() || board_path[0] != '/') return false;
  std::ifstream f(Root_Path(board_path), std::ios::binary);
  if (!f) return false;
  // The buffer is sized to the limit first and shrunk to the bytes really read. Reaching the end
  // early is normal and still returns true, so an empty file gives an empty string.
  out->assign(max, '\0');
  f.read(out->data(), (std::streamsize)max);
  out->resize((size_t)f.gcount());
  return true;
}

// The value of "KEY = 'value'" or "KEY = value" lines.
std::string ConfValue(const std::string &conf, const std::string &key) {
  std::istringstream in(conf);
  std::string line;
  // The first line with a matching key wins; a key that is absent gives the same empty string as
  // one with an empty value.
  while (std::getline(in, line)) {
    // Splits at the first '=' only, so a value may itself contain '='.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    auto trim = [](std::string &s) {
      const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
      s = a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    trim(k);
    trim(v);
    // Quotes go only as a pair and after trimming, so blanks inside them survive: KEY = ' a '
    // gives " a " with its blanks.
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
    if (k == key) return v;
  }
  return std::string();
}

// A header value must stay on its line.
bool HeaderSafe(const std::string &s) {
  // The unsigned type matters: as signed char, UTF-8 bytes would be negative and fail the test.
  // Tabs are refused along with CR and LF.
  for (unsigned char c : s)
    if (c < ' ' || c == 0x7F) return false;
  return true;
}

// Decides how SimEmail encodes the body: a single byte above 0x7E or a control character other
// than tab, CR and LF sends the whole text as base64.
bool Plain7Bit(const std::string &s) {
  for (unsigned char c : s)
    if (c > 0x7E || (c < ' ' && c != '\n' && c != '\t' && c != '\r')) return false;
  return true;
}

// Each three bytes become four characters, with missing bytes taken as zero and marked by '='.
// "Ma" gives v = 0x4D6100, indexes 19, 22 and 4, hence "TWE=". Empty data gives no line at all.
std::string Base64(const std::string &data) {
  static const char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out, line;
  for (size_t i = 0; i < data.size(); i += 3) {
    const uint32_t b0 = (unsigned char)data[i];
    const uint32_t b1 = i + 1 < data.size() ? (unsigned char)data[i + 1] : 0;
    const uint32_t b2 = i + 2 < data.size() ? (unsigned char)data[i + 2] : 0;
    const uint32_t v = b0 << 16 | b1 << 8 | b2;
    line += kTable[v >> 18 & 63];
    line += kTable[v >> 12 & 63];
    line += i + 1 < data.size() ? kTable[v >> 6 & 63] : '=';
    line += i + 2 < data.size() ? kTable[v & 63] : '=';
    if (line.size() >= kBase64Line) {
      out += line + "\r\n";
      line.clear();
    }
  }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

// Text with CRLF line ends, as a message carries it.
std::string Crlf(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    // Only a bare LF gains a CR, so text that already has CRLF is not doubled: "a\nb" becomes
    // "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  // The closing line end lets the next boundary start on its own line.
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out;
}

std::string DateHeader(time_t t) {
  struct tm tm;
  // UTC is what makes the fixed +0000 in the format true.
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

// The next free message number of the outbox (001, 002, ...).
unsigned NextNumber(const std::string &dir) {
  unsigned highest = 0;
  std::error_code ec;
  // A directory that cannot be opened yields no entries, and numbering starts at 1.
  for (const auto &e : fs::directory_iterator(dir, ec)) {
    unsigned n = 0;
    // Names that do not start with a number are passed over. Gaps are not refilled: with 001.eml
    // and 003.eml the next is 4.
    if (std::sscanf(e.path().filename().c_str(), "%u.eml", &n) == 1 && n > highest) highest = n;
  }
  return highest + 1;
}

int SimEmail(const CmdArgs &a, const std::string &input_path) {
  std::string conf_path, subject, attachment, receiver;
  for (size_t i = 1; i < a.size(); i++) {
    const std::string &w = a[i];
    // An option takes the next word even if it starts with '-'. The value of -x is consumed but
    // not used. An option without a value, or a second receiver, falls through to the usage error.
    if ((w == "-c" || w == "-x" || w == "-s" || w == "-a") && i + 1 < a.size()) {
      const std::string &v = a[++i];
      if (w == "-c") conf_path = v;
      else if (w == "-s") subject = v;
      else if (w == "-a") attachment = v;
    } else if (!w.empty() && w[0] != '-' && receiver.empty()) {
      receiver = w;
    } else {
      Event_Write("mail", "usage: unexpected argument %s", w.c_str());
      return kExitUsage;
    }
  }
  if (receiver.empty() || conf_path.empty() || !HeaderSafe(subject) || !HeaderSafe(receiver)) {
    Event_Write("mail", "usage: receiver, settings and a one-line subject are needed");
    return kExitUsage;
  }
  std::string conf, body, picture;
  if (!ReadFile(conf_path, kConfMax, &conf)) {
    Event_Write("mail", "settings %s missing: not sent", conf_path.c_str());
    return kExitFailed;
  }
  if (!ReadFile(input_path, kBodyMax, &body)) {
    Event_Write("mail", "body %s missing: not sent", input_path.c_str());
    return kExitFailed;
  }
  MailSettings s{ConfValue(conf, "SMTP_SERVER"), ConfValue(conf, "SMTP_PORT"), ConfValue(conf, "MY_NAME"),
                 ConfValue(conf, "MY_EMAIL")};
  // These values go into the From and X-SMTP-Server headers, so a control character in one would
  // break the header block.
  if (!HeaderSafe(s.server) || !HeaderSafe(s.name) || !HeaderSafe(s.email) || !HeaderSafe(s.port)) {
    Event_Write("mail", "settings %s unusable: not sent", conf_path.c_str());
    return kExitFailed;
  }
  // Unlike the settings and the body, an unreadable attachment does not stop the message; it is
  // logged and the text goes out alone.
  const bool attached = !attachment.empty() && ReadFile(attachment, kAttachmentMax, &picture);
  if (!attachment.empty() && !attached) Event_Write("mail", "attachment %s missing: sent without it", attachment.c_str());

  std::lock_guard<std::mutex> lock(g_outbox_mutex);
  const std::string dir = Root_Path(MAILER_OUTBOX);
  std::error_code ec;
  fs::create_directories(dir, ec);
  const unsigned number = NextNumber(dir);
  const time_t now = Clock_WallNow();
  char boundary[64];
  // Time plus number keeps boundaries of messages written in the same second apart.
  std::snprintf(boundary, sizeof boundary, "vigil-%lld-%u", (long long)now, number);
  std::string m;
  m += "From: " + (s.name.empty() ? s.email : s.name + " <" + s.email + ">") + "\r\n";
  m += "To: " + receiver + "\r\n";
  m += "Subject: " + subject + "\r\n";
  m += "Date: " + DateHeader(now) + "\r\n";
  m += "Message-ID: <" + std::to_string((long long)now) + "." + std::to_string(number) + "@vigil>\r\n";
  m += "X-Mailer: vigil email\r\n";
  m += "X-SMTP-Server: " + s.server + ":" + s.port + "\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += std::string("Content-Type: multipart/mixed; boundary=\"") + boundary + "\"\r\n\r\n";
  m += "This is a multi-part message in MIME format.\r\n\r\n";
  m += std::string("--") + boundary + "\r\n";
  if (Plain7Bit(body)) {
    m += "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" + Crlf(body);
  } else {
    m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(body);
  }
  if (attached) {
    const std::string name = fs::path(attachment).filename().string();
    m += std::string("--") + boundary + "\r\n";
    m += "Content-Type: image/jpeg; name=\"" + name + "\"\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
    m += Base64(picture);
  }
  m += std::string("--") + boundary + "--\r\n";

  char file[32];
  std::snprintf(file, sizeof file, "%03u.eml", number);
  // The temporary file sits in the same directory, so the rename stays within one file system.
  const std::string path = dir + "/" + file, tmp = path + ".tmp";
  {
    // The inner block closes the stream, flushing it, before the rename below.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(m.data(), (std::streamsize)m.size());
    if (!out) {
      fs::remove(tmp, ec);
      Event_Write("mail", "outbox %s not written: not sent", file);
      return kExitFailed;
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    Event_Write("mail", "outbox %s not written: not sent", file);
    return kExitFailed;
  }
  Event_Write("mail", "sent %s to %s subject %s%s", file, receiver.c_str(), subject.c_str(),
              attached ? " with attachment" : "");
  return 0;
}

}  // namespace

int Mailer_Register() { return Cmd_RegisterSimInput("email", SimEmail); }
