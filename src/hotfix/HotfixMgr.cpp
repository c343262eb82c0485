#include "hotfix/HotfixMgr.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <utility>

#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/signature.h"
#include "hotfix/AOTGenericReferences.h"
#include "hotfix/GameServiceBindings.h"
#include "hotfix/HotfixBindings.h"
#include "startup/GlobalUtil.h"
#include "startup/LogUtil.h"

namespace {

// Code packages start with their signature; the package content follows it.
constexpr uint64_t kContentOffset = 64;
static_assert(kContentOffset == engine::kCodeSignatureSize);

constexpr const char* kAotPackage = "aots$bytes.ab";
constexpr const char* kLogicPackage = "hotfix$gamelogic$bytes.ab";
constexpr const char* kLogicAsset = "GameLogic";

// The modules the logic module needs, in the order they must load.
constexpr std::array<std::pair<const char*, const char*>, 4> kDependencyModules = {{
    {"hotfix$gameprotocols$bytes.ab", "GameProtocols"},
    {"hotfix$gameutils$bytes.ab", "GameUtils"},
    {"hotfix$gametable$bytes.ab", "GameTable"},
    {"hotfix$datamodels$bytes.ab", "DataModels"},
}};

std::unique_ptr<HotfixMgr>& instanceSlot() {
  static std::unique_ptr<HotfixMgr> instance;
  return instance;
}

}  // namespace

HotfixMgr& HotfixMgr::Instance() {
  auto& slot = instanceSlot();
  if (!slot) slot.reset(new HotfixMgr());
  return *slot;
}

void HotfixMgr::ResetForTests() {
  instanceSlot().reset();
}

HotfixMgr::HotfixMgr() {
  HotfixBindings::RegisterLauncherBindings();
  HotfixBindings::RegisterGameServiceBindings();
}

void HotfixMgr::Init() {
  if (mInited) return;
  mInited = true;

  const engine::Application& app = engine::app();
  if (GlobalUtil::DeviceIsMobile()) {
    m_LocalResRootPath = app.persistentDataPath() + "/Res" + app.version();
  } else {
    m_LocalResRootPath = app.dataPath() + "/../Assetbundle/Local/Res" + app.version();
  }
  m_StreamResRootPath = app.streamingAssetsPath();

  mRuntime = std::make_unique<engine::CodeRuntime>();
  if (AllowUnsignedCode) {
    engine::Log::warning(
        "hotfix unsigned code allowed: code package signatures are not checked (development "
        "only)");
  } else {
    std::string keyPath = CodeSignPublicKeyFile;
    if (keyPath.empty() || keyPath.front() != '/') keyPath = m_StreamResRootPath + "/" + keyPath;
    auto status = engine::Files::readText(keyPath, mPublicKey);
    mHaveKey = status.ok() && !mPublicKey.empty();
    if (!mHaveKey) engine::Log::error("hotfix signing key error:" + keyPath);
  }

  if (GlobalUtil::DeviceIsMobile()) {
    LoadAotMetadata();
  } else {
    // Desktop builds carry the full metadata of every module: all bindings are there.
    mRuntime->loadAllBindings();
  }

  bool ready = !mLoadFailed;
  for (const auto& [packageFile, assetName] : kDependencyModules) {
    if (!ready) break;
    engine::CodeModule module;
    ready = LoadModule(packageFile, assetName, module);
  }
  engine::CodeModule logic;
  if (ready && LoadModule(kLogicPackage, kLogicAsset, logic)) {
    FindEntryMethods(logic);
    if (mInitMethod) {
      mGameMainStarted = true;
      mInitMethod.invoke();
    }
  }

  // Logic first, protocols last; what was loaded from them stays loaded.
  for (auto it = mOpenPackages.rbegin(); it != mOpenPackages.rend(); ++it) it->package->unload();
  mOpenPackages.clear();
}

void HotfixMgr::LoadAotMetadata() {
  auto package = OpenPackage(kAotPackage);
  if (!package) {
    mLoadFailed = true;
    return;
  }
  for (std::string_view entry : AOTGenericReferences::PatchedAOTAssemblyList) {
    std::string name(entry);
    auto text = LoadText(package, name);
    if (mLoadFailed) break;
    if (!text) {
      LogUtil::LogError("load aot ab error:", name);
      continue;
    }
    if (mRuntime->loadMetadata(*text) != 0) LogUtil::LogError("load aot error:", name);
  }
  package.package->unload();
}

bool HotfixMgr::LoadModule(const std::string& packageFile, const std::string& assetName,
                           engine::CodeModule& module) {
  auto package = OpenPackage(packageFile);
  if (!package) {
    mLoadFailed = true;
    return false;
  }
  auto text = LoadText(package, assetName);
  mOpenPackages.push_back(std::move(package));
  if (mLoadFailed) return false;
  if (!text) {
    engine::Log::error("hotfix asset error:" + assetName + " in " + packageFile);
    mLoadFailed = true;
    return false;
  }
  module = mRuntime->loadModule(*text, assetName);
  if (!module) {
    engine::Log::error("hotfix module error:" + assetName);
    mLoadFailed = true;
    return false;
  }
  return true;
}

HotfixMgr::CodePackage HotfixMgr::OpenPackage(const std::string& packageFile) {
  std::string installed = m_LocalResRootPath + "/" + packageFile;
  std::string packaged = m_StreamResRootPath + "/gameres/" + packageFile;
  CodePackage result;
  if (AllowUnsignedCode) {
    result.path = engine::Files::fileExists(installed) ? installed : packaged;
    result.package = engine::AssetPackage::open(result.path, kContentOffset);
    if (!result.package) engine::Log::error("hotfix package error:" + packageFile);
    return result;
  }
  // A copy is used only once its signature checks out; an installed copy that
  // does not is passed over for the one shipped with the app.
  for (const std::string& path : {installed, packaged}) {
    if (!engine::Files::fileExists(path)) continue;
    std::vector<uint8_t> bytes;
    if (!Verified(path, bytes)) continue;
    // Assets come from the bytes that were checked, never from the file again.
    if (auto package = engine::AssetPackage::openBytes(std::move(bytes), kContentOffset, path)) {
      result.path = path;
      result.package = std::move(package);
      return result;
    }
  }
  engine::Log::error("hotfix package error:" + packageFile);
  return result;
}

bool HotfixMgr::Verified(const std::string& path, std::vector<uint8_t>& bytes) {
  std::string error = "no signing key";
  if (mHaveKey) {
    auto status = engine::Files::readAll(path, bytes);
    if (!status) {
      error = status.message;
    } else if (engine::verifyCodePackage(mPublicKey, bytes.data(), bytes.size(), error)) {
      return true;
    }
  }
  engine::Log::error("hotfix package signature error:" + path + " (" + error + ")");
  return false;
}

std::optional<std::string> HotfixMgr::LoadText(CodePackage& package, const std::string& name) {
  return package.package->loadText(name);
}

void HotfixMgr::FindEntryMethods(const engine::CodeModule& logic) {
  engine::CodeType gameMain = mRuntime->findType(logic, "GameMain");
  if (!gameMain) {
    engine::Log::error("hotfix type error:GameMain");
    mLoadFailed = true;
    return;
  }
  mInitMethod = mRuntime->findMethod(gameMain, "Init");
  mUpdateMethod = mRuntime->findMethod(gameMain, "OnUpdate");
  mLateUpdateMethod = mRuntime->findMethod(gameMain, "OnLateUpdate");
  mApplicationPauseMethod = mRuntime->findMethod(gameMain, "OnApplicationPause");
  mApplicationQuitMethod = mRuntime->findMethod(gameMain, "OnApplicationQuit");
}

void HotfixMgr::OnUpdate() {
  if (!mInited || !mUpdateMethod) return;
  mUpdateMethod.invoke();
}

void HotfixMgr::OnLateUpdate() {
  if (!mInited || !mLateUpdateMethod) return;
  mLateUpdateMethod.invoke();
}

void HotfixMgr::OnApplicationPause(bool pause) {
  if (!mInited || !mApplicationPauseMethod) return;
  mApplicationPauseMethod.invoke({pause});
}

void HotfixMgr::OnApplicationQuit() {
  if (!mInited || !mApplicationQuitMethod) return;
  mApplicationQuitMethod.invoke();
}
