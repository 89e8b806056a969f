#include "par2.h"
namespace velmo::par2 {
struct Repairer::Impl {};
Repairer::Repairer(Folder&, const Options&) {}
Repairer::~Repairer() = default;
}  // namespace velmo::par2
