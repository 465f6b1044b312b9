// The library's growable array: a standard vector with add and remove.
#pragma once

#include <cstddef>
#include <vector>

template <class T>
class Vector : public std::vector<T> {
 public:
  using std::vector<T>::vector;

  void add(const T& value) { this->push_back(value); }

  // Erases the element at index, keeping the order; nothing when out of range.
  void remove(size_t index) {
    if (index < this->size()) this->erase(this->begin() + static_cast<std::ptrdiff_t>(index));
  }
};
