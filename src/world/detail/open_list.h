// The route search's entries and its open list: a min-heap on f kept in
// level order, as an array. Private to the search; its own header so that
// the tie rules can be tested.
#pragma once

#include <utility>
#include <vector>

#include "core/vec3.h"
#include "world/route.h"

namespace world::detail {

struct SearchEntry {
  RouteStep step;
  core::Vec3 exit{0.0f, 0.0f, 0.0f};
  SearchEntry* parent = nullptr;
  float g = 0.0f;
  float f = 0.0f;
};

// A min-heap on f in level order. Ties keep the entry already higher up;
// on the way down, of two children with equal f the left one moves up.
class OpenList {
 public:
  size_t Size() const { return cells_.size(); }
  bool Empty() const { return cells_.empty(); }
  void Insert(SearchEntry* entry) {
    cells_.push_back(entry);
    size_t i = cells_.size() - 1;
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!(cells_[parent]->f > cells_[i]->f)) break;
      std::swap(cells_[parent], cells_[i]);
      i = parent;
    }
  }
  SearchEntry* Pop() {
    if (cells_.empty()) return nullptr;
    SearchEntry* top = cells_.front();
    cells_.front() = cells_.back();
    cells_.pop_back();
    size_t i = 0;
    const size_t n = cells_.size();
    for (;;) {
      const size_t left = 2 * i + 1;
      const size_t right = left + 1;
      if (left >= n) break;
      size_t child = 0;
      if (cells_[i]->f > cells_[left]->f) {
        child = (right >= n || cells_[left]->f <= cells_[right]->f) ? left : right;
      } else if (right < n && cells_[right]->f < cells_[i]->f) {
        child = right;
      } else {
        break;
      }
      std::swap(cells_[i], cells_[child]);
      i = child;
    }
    return top;
  }

 private:
  std::vector<SearchEntry*> cells_;
};

}  // namespace world::detail
