// The client polygon's reader.
#include "net/client_polygon.h"

#include "core/stream.h"

namespace net {

// Reads the base polygon first, then the vector and the value; one failed read fails the load.
IMPLEMENT_PERSISTENT_CLASS(ClientPolygon, world::Polygon, kClientPolygonClassId);

bool ClientPolygon::Load(core::Stream& stream) {
  if (!world::Polygon::Load(stream)) return false;
  return stream.ReadVector(&extra_) && stream.ReadFloat(&value_);
}

}  // namespace net
