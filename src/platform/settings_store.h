// The store behind the program's string settings: a text file per user in
// $XDG_CONFIG_HOME/<program>/ (or ~/.config/<program>/), read with a
// machine-wide file as the fallback, written by replacing the user file at
// once (temporary file, then rename). Any thread; calls are serialised.
//
// File format: one setting per line, "name=value\n". In the value a backslash
// is written "\\", a line feed "\n" and a carriage return "\r". Names hold no
// '=', no control character and are at most kMaxSettingName bytes. Lines that
// do not parse are skipped; the file is read up to kMaxSettingsFileBytes.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

inline constexpr size_t kMaxSettingName = 255;
inline constexpr size_t kMaxSettingValue = 4096;
inline constexpr size_t kMaxSettingsFileBytes = 1 << 20;

enum class SettingsScope { kUser, kMachine };

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The value of the name in that scope, cut to kMaxSettingValue bytes;
  // false when the file or the name is missing.
  virtual bool Read(SettingsScope scope, const std::string& name, std::string* value) = 0;
  // Sets the name in the user file; false when it could not be written.
  virtual bool Write(const std::string& name, const std::string& value) = 0;
};

// The files: <userDir>/settings.txt and <machineDir>/settings.txt.
class FileSettingsStore final : public SettingsStore {
 public:
  FileSettingsStore(std::string userDir, std::string machineDir);
  bool Read(SettingsScope scope, const std::string& name, std::string* value) override;
  bool Write(const std::string& name, const std::string& value) override;
  std::string FilePath(SettingsScope scope) const;

 private:
  std::string userDir_;
  std::string machineDir_;
};

// The directories for the program name: user from XDG_CONFIG_HOME or HOME,
// machine under /etc.
std::string DefaultUserSettingsDir(const std::string& program);
std::string DefaultMachineSettingsDir(const std::string& program);

// True when the name can be stored.
bool IsValidSettingName(const std::string& name);

// The store the settings use; the default files of "game" until SetSettingsStore.
SettingsStore& GetSettingsStore();
// Installs a store (not owned); null restores the default one.
void SetSettingsStore(SettingsStore* store);

}  // namespace platform
