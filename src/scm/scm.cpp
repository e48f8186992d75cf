#include "scm/scm.h"

namespace zuv::scm {

const base::Error& ErrNotRepository() {
  static const base::Error e = base::Error::New("not a source control repository");
  return e;
}

const base::Error& ErrUnsupported() {
  static const base::Error e = base::Error::New("unsupported operation");
  return e;
}

}  // namespace zuv::scm
