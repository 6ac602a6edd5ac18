#include "platform/Environment.h"
#include "platform/Registry.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QString Key = QStringLiteral("\\software\\Quendal\\VorlixC");

// The fifteen values as the main window saves them.
void SaveAll(TRegistry &reg, int round) {
  reg.WriteBool("exitod", round % 2);
  reg.WriteBool("hints", true);
  reg.WriteBool("nametitle", true);
  reg.WriteBool("ontop", false);
  reg.WriteBool("update", true);
  reg.WriteBool("verify", false);
  reg.WriteString("juliancount", QString::number(45292 + round));
  reg.WriteInteger("filterindex", 1);
  reg.WriteInteger("rate", round % 10);
  reg.WriteInteger("left", round);
  reg.WriteInteger("top", round);
  reg.WriteInteger("ratebtn", 0);
  reg.WriteString("quality", "33");
  reg.WriteString("free", "126");
  reg.WriteInteger("csindex", 0);
}

class RegistryTest : public ::testing::Test {
protected:
  QString File() const { return dir_.qfile("VorlixC.reg"); }
  std::string Path() const { return dir_.file("VorlixC.reg"); }
  void Write(const std::string &text) { WriteTextFile(Path(), text); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir dir_;
};

} // namespace

TEST_F(RegistryTest, EachTypeRoundTripsThroughTheFile) {
  const QString awkward = QString::fromUtf8("C:\\Music \"live\" caf\xC3\xA9");
  {
    TRegistry reg(File());
    ASSERT_FALSE(reg.OpenKey(Key, false)); // no file yet
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteInteger("rate", 5);
    reg.WriteInteger("left", -1920);
    reg.WriteInteger("big", INT32_MAX);
    reg.WriteInteger("small", INT32_MIN);
    reg.WriteBool("hints", true);
    reg.WriteBool("ontop", false);
    reg.WriteString("juliancount", "45292");
    reg.WriteString("quote", awkward);
    reg.WriteString("lines", "one\ntwo\r\nthree\t");
    reg.WriteString("empty", "");
    reg.WriteExpandString("folder", "%USERPROFILE%\\x");
  }
  const std::string text = ReadTextFile(Path());
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n\n", 0), 0u) << text;
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\software\\Quendal\\VorlixC]\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"rate\"=dword:00000005\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"left\"=dword:fffff880\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"juliancount\"=\"45292\"\n"), std::string::npos);
  EXPECT_NE(text.find("\n\"folder\"=hex(2):25,00,55,00"), std::string::npos);

  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(Key, false));
  EXPECT_EQ(reg.CurrentPath(), "software\\Quendal\\VorlixC");
  EXPECT_EQ(reg.ReadInteger("rate"), 5);
  EXPECT_EQ(reg.ReadInteger("RATE"), 5); // names ignore letter case
  EXPECT_EQ(reg.ReadInteger("left"), -1920);
  EXPECT_EQ(reg.ReadInteger("big"), INT32_MAX);
  EXPECT_EQ(reg.ReadInteger("small"), INT32_MIN);
  EXPECT_EQ(reg.ReadBool("hints"), true);
  EXPECT_EQ(reg.ReadBool("ontop"), false);
  EXPECT_EQ(reg.ReadString("juliancount"), "45292");
  EXPECT_EQ(reg.ReadString("quote"), awkward);
  EXPECT_EQ(reg.ReadString("lines"), "one\ntwo\r\nthree\t");
  EXPECT_EQ(reg.ReadString("empty"), "");
  EXPECT_EQ(reg.ReadString("folder"), "%USERPROFILE%\\x"); // not expanded
  EXPECT_EQ(reg.GetDataType("folder"), TRegDataType::rdExpandString);
  EXPECT_EQ(reg.GetDataType("lines"), TRegDataType::rdString);
  EXPECT_EQ(reg.GetDataType("missing"), TRegDataType::rdUnknown);
  // The parents were created on the way and open like any key.
  EXPECT_TRUE(reg.OpenKey("\\software\\Quendal", false));
  EXPECT_TRUE(reg.OpenKey("VorlixC", false)); // relative to the open key
  EXPECT_EQ(reg.ReadInteger("rate"), 5);
}

TEST_F(RegistryTest, ReadsAreTyped) {
  Write(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\software\\Quendal\\VorlixC]\n"
      "\"rate\"=\"7\"\n"
      "\"quality\"=dword:00000021\n"
      "\"hints\"=\"1\"\n"
      "\"ontop\"=dword:00000002\n"
      "\"free\"=hex(2):31,00,32,00,36,00,00,00\n"
      "\"blob\"=hex:01,02\n");
  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(Key, false));
  EXPECT_EQ(reg.ReadInteger("rate"), std::nullopt);   // text where a number belongs
  EXPECT_EQ(reg.ReadString("quality"), std::nullopt); // number where a text belongs
  EXPECT_EQ(reg.ReadBool("hints"), std::nullopt);
  EXPECT_EQ(reg.ReadBool("ontop"), true); // any number other than 0
  EXPECT_EQ(reg.ReadString("free"), "126");
  EXPECT_EQ(reg.ReadInteger("blob"), std::nullopt);
  EXPECT_EQ(reg.ReadString("blob"), std::nullopt);
  EXPECT_EQ(reg.ReadInteger("missing"), std::nullopt);
  EXPECT_EQ(reg.ReadString("missing"), std::nullopt);
  // Other roots and keys are not this key.
  EXPECT_FALSE(reg.OpenKey("\\software\\Other", false));
}

// What the registry editor itself exports: UTF-16 with a byte-order mark, CR LF, wrapped
// hex lists.
TEST_F(RegistryTest, ReadsTheEditorsOwnExports) {
  const QString text = QStringLiteral(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Quendal\\VorlixC]\r\n"
      "\"free\"=\"126\"\r\n"
      "\"folder\"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,\\\r\n"
      "  4c,00,45,00,25,00,00,00\r\n"
      "@=\"default\"\r\n");
  QByteArray bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  WriteTextFile(Path(), bytes.toStdString());
  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(Key, false)); // key names ignore letter case
  EXPECT_EQ(reg.ReadString("free"), "126");
  EXPECT_EQ(reg.ReadString("folder"), "%USERPROFILE%");
  EXPECT_EQ(reg.ReadString(""), "default");
}

TEST_F(RegistryTest, BadLinesReadAsMissingAndTheRestStillCounts) {
  Write(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
      "\"orphan\"=dword:00000001\r\n"
      "[HKEY_CURRENT_USER\\software\\Quendal\\VorlixC]\r\n"
      "\"rate\"=dword:0000005\r\n" // seven digits
      "\"left\"=dword:zzzzzzzz\r\n"
      "\"top\"=dword:00000032\r\n"
      "\"free\"=\"12\r\n" // no closing quote
      "\"quality\"=\"33\" trailing\r\n"
      "\"juliancount\"=\"45292\"\r\n"
      "\"folder\"=hex(2):41,00,4\r\n" // half a byte
      "garbage without quotes\r\n"
      "\"csindex\"=dword:00000001\r\n"
      "[HKEY_CURRENT_USER\\software\\Quendal\\VorlixC\r\n" // torn header
      "\"verify\"=dword:00000001\r\n");
  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(Key, false));
  for (const char *name : {"orphan", "rate", "left", "free", "quality", "folder", "verify"})
    EXPECT_FALSE(reg.ValueExists(name)) << name;
  EXPECT_EQ(reg.ReadInteger("top"), 50);
  EXPECT_EQ(reg.ReadString("juliancount"), "45292");
  EXPECT_EQ(reg.ReadInteger("csindex"), 1);
}

namespace {

const std::string FileHeader = "Windows Registry Editor Version 5.00\n\n";
const std::string OwnKey = "[HKEY_CURRENT_USER\\software\\Quendal\\VorlixC]\n";

// A key `levels` deep below HKEY_CURRENT_USER, every level named "a".
std::string DeepKey(int levels) {
  std::string path;
  for (int i = 0; i < levels; ++i)
    path += "\\a";
  return path;
}

// "x" as a binary value of `bytes` bytes, wrapped two bytes a line.
std::string WrappedHexValue(int bytes) {
  std::string text = "\"x\"=hex:";
  for (int i = 1; i <= bytes; ++i)
    text += i == bytes ? "00\n" : i % 2 ? "00," : "00,\\\n  ";
  return text;
}

} // namespace

// One key 3000 levels deep took the reader half a minute; it is a bad line, and the write
// after it no longer blows the file up with thousands of parent keys.
TEST_F(RegistryTest, AKeyThreeThousandLevelsDeepIsReadAtOnce) {
  Write(FileHeader + "[HKEY_CURRENT_USER" + DeepKey(3000) + "]\n\"x\"=dword:00000001\n" + OwnKey +
        "\"rate\"=dword:00000002\n");
  const auto start = std::chrono::steady_clock::now();
  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(Key, true));
  EXPECT_EQ(reg.ReadInteger("rate"), 2);
  reg.WriteInteger("rate", 3);
  // The fault took half a minute; a tenth of it is slack enough for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_LT(ReadTextFile(Path()).size(), 200u);
}

// A key too deep or too long and a line too long are bad lines; the rest still counts.
TEST_F(RegistryTest, KeysAndLinesBeyondTheLimitsAreBadLines) {
  struct Case {
    const char *What;
    std::string Lines; // in a key of their own, holding "x"
    QString XKey;
    bool Read;
  };
  const QString longName = QString(1023, u'k');
  const Case cases[] = {
      {"32 levels", "[HKEY_CURRENT_USER" + DeepKey(32) + "]\n\"x\"=\"1\"\n",
       QString::fromStdString(DeepKey(32)), true},
      {"33 levels", "[HKEY_CURRENT_USER" + DeepKey(33) + "]\n\"x\"=\"1\"\n",
       QString::fromStdString(DeepKey(33)), false},
      {"1024 characters", "[HKEY_CURRENT_USER\\k" + longName.toStdString() + "]\n\"x\"=\"1\"\n",
       "\\k" + longName, true},
      {"1025 characters", "[HKEY_CURRENT_USER\\kk" + longName.toStdString() + "]\n\"x\"=\"1\"\n",
       "\\kk" + longName, false},
      {"a wrapped list of 64 KiB", "[HKEY_CURRENT_USER\\h]\n" + WrappedHexValue(21843), "\\h",
       true},
      {"a wrapped list over 64 KiB", "[HKEY_CURRENT_USER\\h]\n" + WrappedHexValue(21844), "\\h",
       false},
      {"a text over 64 KiB", "[HKEY_CURRENT_USER\\t]\n\"x\"=\"" + std::string(65536, 'a') + "\"\n",
       "\\t", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    Write(FileHeader + OwnKey + "\"rate\"=dword:00000002\n" + c.Lines + OwnKey +
          "\"csindex\"=dword:00000001\n");
    TRegistry reg(File());
    EXPECT_EQ(reg.OpenKey(c.XKey, false) && reg.ValueExists("x"), c.Read);
    ASSERT_TRUE(reg.OpenKey(Key, false));
    EXPECT_EQ(reg.ReadInteger("rate"), 2);
    EXPECT_EQ(reg.ReadInteger("csindex"), 1);
  }
}

// No settings file of ours holds over 1024 keys or 1024 values in a key: such a file is
// refused whole, and never replaced.
TEST_F(RegistryTest, AFileWithTooManyKeysOrValuesIsRefused) {
  const auto values = [](int count) {
    std::string text = FileHeader + OwnKey;
    for (int i = 0; i < count; ++i)
      text += "\"v" + std::to_string(i) + "\"=dword:00000000\n";
    return text;
  };
  // The program's own key brings two parents.
  const auto keys = [](int count) {
    std::string text = FileHeader + OwnKey + "\"rate\"=dword:00000001\n";
    for (int i = 3; i < count; ++i)
      text += "[HKEY_CURRENT_USER\\k" + std::to_string(i) + "]\n";
    return text;
  };
  struct Case {
    const char *What;
    std::string File;
    const char *Refusal; // empty when the file is read
  };
  const Case cases[] = {
      {"1024 values", values(1024), ""},
      {"1025 values", values(1025), "a key holds more than 1024 values"},
      {"1024 keys", keys(1024), ""},
      {"1025 keys", keys(1025), "it holds more than 1024 keys"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    Write(c.File);
    TRegistry reg(File());
    const bool refused = *c.Refusal != 0;
    EXPECT_EQ(reg.OpenKey(Key, false), !refused);
    EXPECT_EQ(reg.Error(), c.Refusal);
    if (!refused)
      continue;
    ASSERT_TRUE(reg.OpenKey(Key, true));
    try {
      reg.WriteInteger("rate", 5);
      ADD_FAILURE() << "no error";
    } catch (const ERegistryException &error) {
      EXPECT_EQ(error.what(), "Failed to set data for 'rate' in " + Path() + ": " + c.Refusal);
    }
    EXPECT_EQ(ReadTextFile(Path()), c.File);
  }
}

// The store never writes a line or a file its reader would refuse.
TEST_F(RegistryTest, WritesBeyondWhatTheReaderTakesRaise) {
  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(Key, true));
  EXPECT_THROW(reg.WriteString("long", QString(70000, u'a')), ERegistryException);
  EXPECT_FALSE(reg.ValueExists("long"));
  int written = 0;
  std::string before;
  try {
    for (; written < 20; ++written) {
      before = ReadTextFile(Path());
      reg.WriteString(QStringLiteral("v%1").arg(written), QString(60000, u'a'));
    }
  } catch (const ERegistryException &error) {
    EXPECT_NE(std::string(error.what()).find(": it would be larger than 1 MiB"), std::string::npos)
        << error.what();
  }
  ASSERT_LT(written, 20);
  EXPECT_FALSE(reg.ValueExists(QStringLiteral("v%1").arg(written)));
  EXPECT_EQ(ReadTextFile(Path()), before);
  TRegistry again(File());
  ASSERT_TRUE(again.OpenKey(Key, false));
  EXPECT_EQ(again.ReadString(QStringLiteral("v%1").arg(written - 1))->size(), 60000);
}

// No write can keep a text holding a zero, so reading one would lose it on the next write.
TEST_F(RegistryTest, ATextHoldingAZeroIsABadLine) {
  const char text[] =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\software\\Quendal\\VorlixC]\n"
      "\"juliancount\"=\"45\0b\"\n"
      "\"free\"=\"126\"\n";
  Write(std::string(text, sizeof text - 1));
  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(Key, false));
  EXPECT_FALSE(reg.ValueExists("juliancount"));
  reg.WriteInteger("rate", 5);
  TRegistry again(File());
  ASSERT_TRUE(again.OpenKey(Key, false));
  EXPECT_FALSE(again.ValueExists("juliancount"));
  EXPECT_EQ(again.ReadString("free"), "126");
}

// Texts with control characters are stored as UTF-16 bytes; what looks like a byte-order mark
// at their start is part of the text.
TEST_F(RegistryTest, HexTextsComeBackWhole) {
  for (const QChar first : {QChar(0xFEFF), QChar(0xFFFE)}) {
    const QString text = QString(first) + QStringLiteral("a\nb");
    {
      TRegistry reg(File());
      ASSERT_TRUE(reg.OpenKey(Key, true));
      reg.WriteString("lines", text);
      reg.WriteExpandString("folder", text);
    }
    TRegistry reg(File());
    ASSERT_TRUE(reg.OpenKey(Key, false));
    EXPECT_EQ(reg.ReadString("lines"), text) << int(first.unicode());
    EXPECT_EQ(reg.ReadString("folder"), text) << int(first.unicode());
  }
}

// A file cut at any byte never gives a wrong value: each value is either whole or missing.
TEST_F(RegistryTest, TornEmptyAndGarbledFilesNeverGiveWrongValues) {
  {
    TRegistry reg(File());
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteInteger("rate", 0x12345678);
    reg.WriteString("juliancount", "45292");
    reg.WriteExpandString("folder", "abc");
    reg.WriteString("lines", "a\nb");
  }
  const std::string whole = ReadTextFile(Path());
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    Write(whole.substr(0, cut));
    TRegistry reg(File());
    if (!reg.OpenKey(Key, false))
      continue;
    if (reg.ValueExists("rate")) {
      EXPECT_EQ(reg.ReadInteger("rate"), 0x12345678);
    }
    if (reg.ValueExists("juliancount")) {
      EXPECT_EQ(reg.ReadString("juliancount"), "45292");
    }
    if (reg.ValueExists("folder")) {
      EXPECT_EQ(reg.ReadString("folder"), "abc");
    }
    if (reg.ValueExists("lines")) {
      EXPECT_EQ(reg.ReadString("lines"), "a\nb");
    }
  }
  std::string garbled = whole;
  for (std::size_t i = 0; i < garbled.size(); i += 3)
    garbled[i] = static_cast<char>(i * 37);
  for (const std::string &text : {std::string(), std::string("\0\0\0\xFF", 4), garbled}) {
    Write(text);
    TRegistry reg(File());
    if (reg.OpenKey(Key, false))
      (void)reg.ReadInteger("rate");
    // A garbled file is replaced by a sound one on the next write.
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteInteger("rate", 3);
    TRegistry again(File());
    ASSERT_TRUE(again.OpenKey(Key, false));
    EXPECT_EQ(again.ReadInteger("rate"), 3);
  }
}

TEST_F(RegistryTest, WritesKeepWhatTheyDoNotTouch) {
  Write(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\software\\Other]\n"
      "\"x\"=\"y\"\n\n"
      "[HKEY_CURRENT_USER\\software\\Quendal\\VorlixC]\n"
      "\"blob\"=hex:01,02,\\\n"
      "  03,04\n"
      "\"rate\"=dword:00000001\n");
  TRegistry reg(File());
  ASSERT_TRUE(reg.OpenKey(Key, false));
  reg.WriteInteger("rate", 2);
  const std::string text = ReadTextFile(Path());
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\software\\Other]\n\"x\"=\"y\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"blob\"=hex:01,02,03,04\n"), std::string::npos);
  EXPECT_NE(text.find("\"rate\"=dword:00000002\n"), std::string::npos);
  EXPECT_EQ(text.find("dword:00000001"), std::string::npos);     // replaced, not repeated
  EXPECT_EQ(Entries(), std::vector<std::string>{"VorlixC.reg"}); // no temporary file left
}

// A save killed at any moment leaves the previous file whole: every value readable.
TEST_F(RegistryTest, AKillDuringSavesLeavesAReadableFile) {
  {
    TRegistry reg(File());
    ASSERT_TRUE(reg.OpenKey(Key, true));
    SaveAll(reg, 0);
  }
  for (int delayMs : {1, 7, 23, 61}) {
    SCOPED_TRACE(delayMs);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TRegistry reg(File());
      if (!reg.OpenKey(Key, true))
        ::_exit(2);
      for (int round = 1;; ++round)
        SaveAll(reg, round);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";

    TRegistry reg(File());
    ASSERT_TRUE(reg.OpenKey(Key, false));
    for (const char *name : {"exitod", "hints", "nametitle", "ontop", "update", "verify",
                             "filterindex", "rate", "left", "top", "ratebtn", "csindex"})
      EXPECT_TRUE(reg.ReadInteger(name).has_value()) << name;
    for (const char *name : {"juliancount", "quality", "free"})
      EXPECT_TRUE(reg.ReadString(name).has_value()) << name;
  }
}

// Each failure names the value, the file and why.
TEST_F(RegistryTest, FailedWritesRaiseAndLeaveFileAndValuesAsTheyWere) {
  const auto message = [](const std::function<void()> &write) {
    try {
      write();
    } catch (const ERegistryException &error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  TRegistry closed(File());
  EXPECT_EQ(message([&] { closed.WriteInteger("rate", 1); }),
            "Failed to set data for 'rate' in " + Path() + ": no key is open");
  TRegistry open(File());
  ASSERT_TRUE(open.OpenKey(Key, true));
  EXPECT_EQ(message([&] { open.WriteString("a\nb", "x"); }),
            "Failed to set data for 'a\nb' in " + Path() + ": the name holds a control character");
  EXPECT_EQ(message([&] { open.WriteString("zero", QString(QChar(0))); }),
            "Failed to set data for 'zero' in " + Path() + ": the text holds a zero character");

  // The settings file's folder can't exist: its parent is a file.
  WriteTextFile(dir_.file("plain"), "x");
  {
    TRegistry reg(dir_.qfile("plain/VorlixC.reg"));
    ASSERT_TRUE(reg.OpenKey(Key, true));
    EXPECT_EQ(message([&] { reg.WriteBool("exitod", true); }),
              "Failed to set data for 'exitod' in " + dir_.file("plain/VorlixC.reg") +
                  ": Not a directory");
    EXPECT_FALSE(reg.ValueExists("exitod")); // the failed value is not kept in memory either
  }
  EXPECT_EQ(ReadTextFile(dir_.file("plain")), "x");

  // A write that fails after others keeps the value it replaced.
  ASSERT_EQ(::mkdir(dir_.file("folder").c_str(), 0700), 0);
  TRegistry reg(dir_.qfile("folder/VorlixC.reg"));
  ASSERT_TRUE(reg.OpenKey(Key, true));
  reg.WriteInteger("rate", 4);
  ASSERT_EQ(::rename(dir_.file("folder").c_str(), dir_.file("gone").c_str()), 0);
  WriteTextFile(dir_.file("folder"), "a file now");
  EXPECT_THROW(reg.WriteInteger("rate", 9), ERegistryException);
  EXPECT_EQ(reg.ReadInteger("rate"), 4);
}

TEST_F(RegistryTest, AFolderOrFifoInPlaceOfTheFileReadsEmptyAndIsNeverReplaced) {
  const std::string folder = dir_.file("folder.reg");
  const std::string fifo = dir_.file("fifo.reg");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string &path : {folder, fifo}) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    TRegistry reg(QFile::decodeName(path.c_str()));
    EXPECT_FALSE(reg.OpenKey(Key, false));
    ASSERT_TRUE(reg.OpenKey(Key, true));
    EXPECT_FALSE(reg.ReadInteger("rate"));
    EXPECT_THROW(reg.WriteInteger("rate", 5), ERegistryException);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Entries().size(), 2u); // no temporary file left
}

// Returns the number of the first check that fails, 0 when all pass. Runs in a child that
// has given up root where needed, since permissions do not bind root.
static int UnreadableFileChecks(const std::string &path) {
  WriteTextFile(path,
                "Windows Registry Editor Version 5.00\n\n"
                "[HKEY_CURRENT_USER\\software\\Quendal\\VorlixC]\n"
                "\"rate\"=dword:00000001\n");
  if (::chmod(path.c_str(), 0) != 0)
    return 1;
  TRegistry reg(QFile::decodeName(path.c_str()));
  if (reg.OpenKey(Key, false))
    return 2;
  if (!reg.OpenKey(Key, true))
    return 3;
  try {
    reg.WriteInteger("rate", 5);
    return 4;
  } catch (const ERegistryException &error) {
    if (error.what() != "Failed to set data for 'rate' in " + path + ": Permission denied")
      return 7;
  }
  if (::chmod(path.c_str(), 0600) != 0)
    return 5;
  return ReadTextFile(path).find("dword:00000001") == std::string::npos ? 6 : 0;
}

TEST_F(RegistryTest, AnUnreadableFileIsNotOverwritten) {
  if (::geteuid() != 0) {
    EXPECT_EQ(UnreadableFileChecks(Path()), 0);
    return;
  }
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(100);
    ::_exit(UnreadableFileChecks(Path()));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100)
    GTEST_SKIP() << "can't give up root here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Puts the variables back as they were, so later tests in the same process see the same.
class EnvironmentGuard {
public:
  explicit EnvironmentGuard(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string &name : this->names_) {
      const char *value = std::getenv(name.c_str());
      values_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~EnvironmentGuard() {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (values_[i])
        ::setenv(names_[i].c_str(), values_[i]->c_str(), 1);
      else
        ::unsetenv(names_[i].c_str());
    }
  }

private:
  std::vector<std::string> names_;
  std::vector<std::optional<std::string>> values_;
};

TEST_F(RegistryTest, SettingsFileComesFromTheEnvironment) {
  const EnvironmentGuard guard({"HOME", "XDG_CONFIG_HOME"});
  ::setenv("HOME", dir_.path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(SettingsFilePath(), dir_.qpath() + "/.config/vorlix/VorlixC.reg");
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(SettingsFilePath(), dir_.qpath() + "/.config/vorlix/VorlixC.reg");
  ::setenv("XDG_CONFIG_HOME", (dir_.path() + "/cfg").c_str(), 1);
  EXPECT_EQ(SettingsFilePath(), dir_.qpath() + "/cfg/vorlix/VorlixC.reg");

  // The program's store creates its folder on the first write.
  TRegistry reg(TEnvironment().SettingsFile);
  ASSERT_TRUE(reg.OpenKey(Key, true));
  reg.WriteString("juliancount", "45292");
  EXPECT_NE(ReadTextFile(dir_.file("cfg/vorlix/VorlixC.reg")).find("\"juliancount\"=\"45292\""),
            std::string::npos);
}

// A regular file that is not a settings file (random bytes, one too large, one beyond the
// counts) is named as damaged and can be kept aside under a new name, so that the next write
// makes a sound file; a sound file and an empty one are not damaged.
TEST_F(RegistryTest, ADamagedFileIsNamedAndKeptAside) {
  std::mt19937 random(7);
  const auto noise = [&random](std::size_t size) {
    std::string bytes(size, '\0');
    for (char &byte : bytes)
      byte = static_cast<char>(random());
    return bytes;
  };
  std::string manyValues = FileHeader + OwnKey;
  for (int i = 0; i < 1025; ++i)
    manyValues += "\"v" + std::to_string(i) + "\"=dword:00000000\n";
  const struct {
    const char *Name;
    std::string File;
    const char *Damage; // empty: not damaged
  } cases[] = {
      {"4 KB of noise", noise(4096), "it is not a settings file"},
      {"5 MB of noise", noise(5 << 20), "it is larger than 1 MiB"},
      {"beyond the counts", manyValues, "a key holds more than 1024 values"},
      {"sound", FileHeader + OwnKey + "\"rate\"=dword:00000001\n", ""},
      {"empty", "", ""},
      {"a header alone", FileHeader, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    Write(c.File);
    TRegistry reg(File());
    reg.OpenKey(Key, false);
    EXPECT_EQ(reg.Damage(), c.Damage);
    const QString kept = reg.KeepDamagedAside("20240101-120000");
    if (!*c.Damage) {
      EXPECT_TRUE(kept.isEmpty());
      EXPECT_TRUE(ReadTextFile(Path()) == c.File);
      continue;
    }
    EXPECT_EQ(kept, File() + ".damaged-20240101-120000");
    EXPECT_TRUE(ReadTextFile(kept.toStdString()) == c.File) << "kept as it was";
    EXPECT_FALSE(std::filesystem::exists(Path()));
    EXPECT_TRUE(reg.Damage().isEmpty());
    ASSERT_TRUE(reg.OpenKey(Key, true));
    reg.WriteInteger("rate", 3);
    TRegistry again(File());
    ASSERT_TRUE(again.OpenKey(Key, false));
    EXPECT_EQ(again.ReadInteger("rate"), 3);
    EXPECT_TRUE(again.Damage().isEmpty());
    // A second one the same second takes a free name; the first stays.
    Write(c.File);
    TRegistry next(File());
    next.OpenKey(Key, false);
    EXPECT_EQ(next.KeepDamagedAside("20240101-120000"), File() + ".damaged-20240101-120000-1");
    EXPECT_TRUE(ReadTextFile(kept.toStdString()) == c.File);
  }
}
