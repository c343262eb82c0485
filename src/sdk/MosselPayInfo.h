#pragma once
// One purchase handed to the SDK.
#include <string>

#include "sdk/MosselSDKUtil.h"

struct MosselPayInfo {
  MosselSDKString zoneId;
  MosselSDKString productId;
  MosselSDKString productName;
  int productPrice = 0;   // the native amount
  int exchangeRate = 0;   // the native exchangeRatio
  MosselSDKString extra;  // handed through to the SDK unchanged

  MosselPayInfo() = default;
  MosselPayInfo(MosselSDKString zId, MosselSDKString pId, MosselSDKString pName, int pPrice,
                int exRate, MosselSDKString extr)
      : zoneId(std::move(zId)),
        productId(std::move(pId)),
        productName(std::move(pName)),
        productPrice(pPrice),
        exchangeRate(exRate),
        extra(std::move(extr)) {}
};
