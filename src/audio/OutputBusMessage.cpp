/*
 * Reuses records last in, first out; Push finds duplicates by comparing pointers, not field
 * values, in a linear search.
 */
#include "audio/OutputBusMessage.h"

#include <algorithm>

std::shared_ptr<OutputBusMessage> OutputBusMessage::Pop() {
  if (mPoolList.empty()) return std::make_shared<OutputBusMessage>();
  auto message = std::move(mPoolList.back());
  mPoolList.pop_back();
  return message;
}

void OutputBusMessage::Push(std::shared_ptr<OutputBusMessage> message) {
  if (!message || std::find(mPoolList.begin(), mPoolList.end(), message) != mPoolList.end()) return;
  mPoolList.push_back(std::move(message));
}
