#pragma once
// The registry below HKEY_CURRENT_USER, kept as one text file in the registry editor's
// export format ("Windows Registry Editor Version 5.00", [HKEY_CURRENT_USER\software\...],
// "rate"=dword:00000005, "free"="126", "x"=hex(2):...). The program's file is
//   $XDG_CONFIG_HOME/vorlix/VorlixC.reg, with ~/.config for an unset XDG_CONFIG_HOME;
// the environment (platform/Environment.h) carries it to the window.
// Reading is tolerant and takes time in step with the file's size: a bad line (torn,
// garbled, or beyond the line and key limits of platform/RegistryKeys.h) is skipped and its
// value reads as missing, the whole lines still count. A folder, FIFO or unreadable file in
// its place, a file over 1 MiB, or one over the key or value counts reads as holding nothing
// and is never replaced: writes raise instead (KeepDamagedAside moves a damaged one out of the
// way first). Every write replaces the file atomically, so
// a kill mid-write leaves the previous file whole; one that would make the file larger than
// the reader takes raises instead.
#include "platform/RegistryText.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

// Raised when a value can't be written; what() reads
// "Failed to set data for 'name' in <file>: <reason>".
class ERegistryException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The settings file as described above.
QString SettingsFilePath();

class TRegistry {
public:
  // The store of file, root HKEY_CURRENT_USER.
  explicit TRegistry(const QString &file);

  const QString &FileName() const { return file_; }

  // A path starting with '\' counts from the root, any other from the open key. Loads the
  // file. Without canCreate, false when the key does not exist; with it, the key and its
  // parents are created (in memory; the file is written by the first Write*), false when
  // the limits above leave no room for them.
  bool OpenKey(const QString &key, bool canCreate);
  // Why the file was not loaded, or why the last OpenKey found no room; empty when neither.
  const QString &Error() const { return error_; }
  // Why the file as last loaded is a regular file but no settings file (not in the format,
  // over 1 MiB, beyond the counts); empty when it is one, or missing, or no regular file.
  const QString &Damage() const { return damage_; }
  // Renames a damaged file to <file>.damaged-<stamp> (or a free "-1", "-2"... after it) and
  // goes on as without a file, so that the next write makes a sound one. The new name; empty
  // when the file was not damaged or could not be renamed (why in Error()).
  QString KeepDamagedAside(const QString &stamp);
  void CloseKey();
  // The open key's path below the root, without a leading '\'; empty when none is open.
  QString CurrentPath() const { return currentKey_; }

  bool ValueExists(const QString &name) const;
  TRegDataType GetDataType(const QString &name) const;

  // Each read gives nothing when no key is open, the value is missing or has another type.
  // REG_DWORD, signed.
  std::optional<std::int32_t> ReadInteger(const QString &name) const;
  // REG_DWORD, any number other than 0 is true.
  std::optional<bool> ReadBool(const QString &name) const;
  // REG_SZ or REG_EXPAND_SZ (not expanded).
  std::optional<QString> ReadString(const QString &name) const;

  // Each write stores the value in the open key and replaces the file at once; on any
  // failure (no key open, a file that exists but can't be read, no room, no permission)
  // it throws ERegistryException and the file stays as it was.
  void WriteInteger(const QString &name, std::int32_t value);
  void WriteBool(const QString &name, bool value);
  void WriteString(const QString &name, const QString &value);
  void WriteExpandString(const QString &name, const QString &value);

  // File state as last loaded: Missing and Loaded may be written, Unreadable must not be
  // replaced by what little we know of it.
  enum class TFileState { Missing, Loaded, Unreadable };

private:
  void Load();
  void Save(const QString &valueName);
  void Write(const QString &name, TRegValue value);
  [[noreturn]] void Fail(const QString &valueName, const QString &reason) const;
  const TRegValue *Find(const QString &name) const;

  QString file_;
  QString root_ = QStringLiteral("HKEY_CURRENT_USER");
  QString currentKey_;
  bool keyOpen_ = false;
  TFileState state_ = TFileState::Missing;
  QString error_;
  QString damage_;
  // Keys of every root found in the file, so that a write keeps what it did not touch.
  TRegKeys keys_;
};
