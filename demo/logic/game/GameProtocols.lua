-- Message ids the demo's game logic speaks.
GameProtocols = {
  LOGIN = 1001,
  HEARTBEAT = 1002,
}
