// MembershipAdapter.
#include "korvane/client/MembershipAdapter.h"

namespace korvane {
namespace client {

// Implements the membership callbacks with empty bodies, so that a listener derived from it
// overrides just those it needs.
MembershipAdapter::~MembershipAdapter() = default;

void MembershipAdapter::memberAdded(const MembershipEvent&) {}

void MembershipAdapter::memberRemoved(const MembershipEvent&) {}

void MembershipAdapter::memberAttributeChanged(const MemberAttributeEvent&) {}

}  // namespace client
}  // namespace korvane
