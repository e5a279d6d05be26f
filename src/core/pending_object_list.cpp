// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "core/pending_object_list.h"

namespace core {

void CreateObjectRefRegistry() {}
void DeleteObjectRefRegistry() {}
void DestroyObjectLists() {}

}  // namespace core
