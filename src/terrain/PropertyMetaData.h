#pragma once

// One GPU property of a batcher: its shader property id and the bytes of one value.
struct PropertyMetaData {
  int nameID = 0;
  int size = 0;
};
