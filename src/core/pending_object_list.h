// The default object lists and the reference registry as start-up and shut-down see them.
// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#pragma once

namespace core {

void CreateObjectRefRegistry();
void DeleteObjectRefRegistry();
// Deletes the members of every default object list.
void DestroyObjectLists();

}  // namespace core
