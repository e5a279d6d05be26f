// The data sources and the file helpers as start-up and shut-down see them.
// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#pragma once

namespace core {

void CreateDataSources();
void DeleteDataSources();
// 1 when the file or directory exists, else 0.
int FileExists(const char* path);
// Creates every directory along the path ('/' or '\\' separated), the last
// part too unless lastIsFile; 1 when the path exists afterwards.
int MakeDirectories(const char* path, int lastIsFile);

}  // namespace core
