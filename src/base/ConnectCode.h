#pragma once
// Result codes of the remote-configuration stage, shown to the player in the
// update dialogs together with the error text.

struct ConnectCode {
  static constexpr int CONFIG_PATH_NULL = 1000;
  static constexpr int CONFIG_PATH_NET_ERROR = 1001;
  static constexpr int QUALITY_PATH_NET_ERROR = 1002;
};
