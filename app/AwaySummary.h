#pragma once

#include "notify/BidNotice.h"
#include "engine/BidEvent.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What happened to the bids while no window watched the engine, told in
// one notification: each bid placed, refused, not placed, missed, won or
// lost, in the order it happened. Any thread.
namespace AwaySummary {

constexpr const char* kTitle = "While you were away";

// An end or a placement, as the summary tells them.
bool Counts(const BidEvent& event);
// None when nothing counts. `nameOf` names a bid by its item.
std::optional<BidNotice> For(const std::vector<BidEvent>& events,
                             const std::function<std::string(std::uint32_t item)>& nameOf);

}  // namespace AwaySummary
