// header comment
#pragma once

namespace demo {

template <typename T>
class Widget {
 public:
  T plain_name;
};

}  // namespace demo
