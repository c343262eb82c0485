-- Static game data.
GameTable = {
  heroes = { { id = 1, name = "Arden" }, { id = 2, name = "Brisk" } },
}
