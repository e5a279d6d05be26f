// Registry reads and writes over platform::SettingsStore.
#include "core/registry.h"

#include <cstring>
#include <string>

#include "core/log.h"
#include "platform/settings_store.h"

namespace core {

int ReadRegistryString(const char* valueName, char* buffer, int size) {
  if (!valueName || !buffer || !*valueName || size < 1) return 0;
  platform::SettingsStore& store = platform::GetSettingsStore();
  std::string value;
  if (!store.Read(platform::SettingsScope::kUser, valueName, &value) &&
      !store.Read(platform::SettingsScope::kMachine, valueName, &value)) {
    return 0;
  }
  // A value as long as the buffer or longer is cut so the text always ends
  // inside the buffer.
  size_t n = value.size();
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return 1;
}

int WriteRegistryString(const char* valueName, const char* text) {
  if (!valueName || !*valueName || !text) return 0;
  if (!platform::GetSettingsStore().Write(valueName, text)) {
    Log(Channel::kCore, Level::kWarn, "setting %s could not be written", valueName);
    return 0;
  }
  return 1;
}

}  // namespace core
