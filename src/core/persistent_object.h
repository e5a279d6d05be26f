// The root of nearly every class: virtual identity, load and save through the
// archive stream, text, description and message handling. Its virtual
// operations keep a fixed order that subclasses build on: destructor, class
// info, load, save, text, description, message.
#pragma once

#include <cstdint>

#include "core/class_registry.h"

namespace core {

class Stream;

// HandleMessage's answer for a message the object does not handle.
inline constexpr int32_t kMessageNotHandled = 3;

class PersistentObject {
 public:
  PersistentObject() = default;
  virtual ~PersistentObject();

  // Every registered class returns its own record; an unregistered subclass
  // inherits its base's.
  virtual const ClassInfo* GetClassInfo() const;
  // Read or write the object's fields, base class part first; each returns
  // whether the stream is still good.
  virtual bool Load(Stream& stream);
  virtual bool Save(Stream& stream);
  // Write a line to the log and leave an empty text in the buffer (when one
  // is given, with size > 0); return the buffer. Subclasses write at most
  // size bytes, terminator included.
  virtual char* GetText(char* buffer, int32_t size);
  virtual char* GetDescription(char* buffer, int32_t size);
  // Message number, sending object (may be null), message data (may be null);
  // kMessageNotHandled when not handled.
  virtual int32_t HandleMessage(int32_t message, PersistentObject* sender, void* data);

  // Convenience over the registry.
  const char* ClassName() const;
  int32_t ClassId() const;

  static ClassInfo kClassInfo;
  static PersistentObject* CreateInstance();
};

// The root's class id.
inline constexpr int32_t kClassIdPersistentObject = 0;

}  // namespace core
