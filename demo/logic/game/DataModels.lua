-- The player's state as the logic keeps it.
DataModels = {
  frames = 0,
  paused = false,
}
