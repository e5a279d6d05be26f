// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#include "core/pending_object_list.h"

namespace core {

void CreateObjectRefRegistry() {}
void DeleteObjectRefRegistry() {}
void DestroyObjectLists() {}

}  // namespace core
