#include "hotfix/HotfixMgr.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <utility>

#include "base/GlobalUtil.h"
#include "base/LogUtil.h"
#include "base/PrefsUtil.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/prefs.h"
#include "engine/script/signature.h"
#include "hotfix/AOTGenericReferences.h"
#include "hotfix/ComponentBindings.h"
#include "hotfix/GameServiceBindings.h"
#include "hotfix/HotfixBindings.h"

namespace {

// Code packages start with their signature; the package content follows it.
constexpr uint64_t kContentOffset = 64;
// Stops the build if the engine's signature size changes, instead of letting packages be read from
// the wrong byte.
static_assert(kContentOffset == engine::kCodeSignatureSize);

constexpr const char* kAotPackage = "aots$bytes.ab";
constexpr const char* kLogicPackage = "hotfix$gamelogic$bytes.ab";
constexpr const char* kLogicAsset = "GameLogic";
// Preferences key (per app version) of the newest code version of a package file that has run.
constexpr const char* kNewestCodeKey = "HotfixNewestCodeVersion_";
// The kept copy of a package file: the newest genuine installed copy that has run. The
// backslash keeps it apart from every resource name, so no pack can write over it.
constexpr const char* kKeptSuffix = "\\kept";

// The modules the logic module needs, in the order they must load.
constexpr std::array<std::pair<const char*, const char*>, 4> kDependencyModules = {{
    {"hotfix$gameprotocols$bytes.ab", "GameProtocols"},
    {"hotfix$gameutils$bytes.ab", "GameUtils"},
    {"hotfix$gametable$bytes.ab", "GameTable"},
    {"hotfix$datamodels$bytes.ab", "DataModels"},
}};

// What game code may open with AssetPackage.open: a package inside one of the
// resource folders (links resolved first), checked like a code package for its
// own file name unless unsigned code is allowed. Owns what it uses: game code
// may call it for as long as its state lives.
engine::CodeRuntime::PackageOpener gamePackageOpener(std::vector<std::string> roots,
                                                     std::string publicKey, bool haveKey,
                                                     bool allowUnsigned) {
  return [=](const std::string& path, std::optional<uint64_t> contentOffset,
             std::string& error) -> std::unique_ptr<engine::AssetPackage> {
    // The inner lambda gathers the early returns, so a refusal only has to set error and is logged
    // in one place below.
    auto open = [&]() -> std::unique_ptr<engine::AssetPackage> {
      std::string resolved;
      if (!engine::Files::realPath(path, resolved) || !engine::Files::fileExists(resolved)) {
        error = "no such package";
        return nullptr;
      }
      bool inside = false;
      // The paths are compared as text, so the root is resolved as well; otherwise a root reached
      // through a link would not match its own files.
      for (const auto& root : roots) {
        std::string realRoot;
        // The added slash keeps out a neighbour with a longer name: for the root /data/Res1,
        // /data/Res1/a.ab matches and /data/Res12/a.ab does not. A root that cannot be resolved
        // matches nothing.
        inside |= engine::Files::realPath(root, realRoot).ok() &&
                  resolved.compare(0, realRoot.size() + 1, realRoot + "/") == 0;
      }
      if (!inside) {
        error = "outside the resource folders";
        return nullptr;
      }
      if (allowUnsigned) {
        // In this mode the caller may name any offset; without one, the content is taken to start
        // at byte 64.
        auto package = engine::AssetPackage::open(resolved, contentOffset.value_or(kContentOffset));
        if (!package) error = "not an asset package";
        return package;
      }
      if (contentOffset && *contentOffset != kContentOffset) {
        error = "a signed package's content starts at byte " + std::to_string(kContentOffset);
        return nullptr;
      }
      if (!haveKey) {
        error = "no signing key";
        return nullptr;
      }
      std::vector<uint8_t> bytes;
      if (auto status = engine::Files::readAll(resolved, bytes); !status) {
        error = status.message;
        return nullptr;
      }
      int version = -1;
      // The name comes from the resolved path, so a link with another name is checked as the file
      // it leads to.
      return engine::openCodePackage(publicKey, GlobalUtil::GetABNameByPath(resolved),
                                     std::move(bytes), resolved, version, error);
    };
    auto package = open();
    if (!package) engine::Log::error("hotfix asset package error:" + path + " (" + error + ")");
    return package;
  };
}

// Holds the one instance. ResetForTests empties the slot, and the next Instance call builds a new
// HotfixMgr.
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

// The sets are registered before Init creates the runtime, so their names are known when bindings
// are loaded.
HotfixMgr::HotfixMgr() {
  HotfixBindings::RegisterLauncherBindings();
  HotfixBindings::RegisterGameServiceBindings();
  HotfixBindings::RegisterComponentBindings();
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
  mRuntime->setPackageOpener(gamePackageOpener({m_LocalResRootPath, m_StreamResRootPath},
                                               mPublicKey, mHaveKey, AllowUnsignedCode));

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
  // The versions that ran reach the disk before any kept copy does, so a kept copy is never
  // newer than what the preferences say has run.
  const bool saved = !mNewestCodeChanged || engine::Prefs::save();
  if (saved) KeepCopies();
  mToKeep.clear();
}

void HotfixMgr::KeepCopies() {
  for (const CodePackage& ran : mToKeep) {
    const std::string path = KeptPath(ran.file);
    if (auto s = engine::Files::writeAll(path, ran.checkedBytes.data(), ran.checkedBytes.size());
        !s)
      engine::Log::error("hotfix kept copy error:" + path + " (" + s.message + ")");
  }
}

std::string HotfixMgr::KeptPath(const std::string& packageFile) const {
  return m_LocalResRootPath + "/" + packageFile + kKeptSuffix;
}

// Each list entry is used as the asset name. A package that cannot be opened stops the start,
// while a missing asset or a result other than 0 is logged and the loop goes on.
void HotfixMgr::LoadAotMetadata() {
  // The empty name skips the test for one expected module, as this package holds many assets.
  auto package = OpenPackage(kAotPackage, "");
  if (!package) {
    mLoadFailed = true;
    return;
  }
  for (std::string_view entry : AOTGenericReferences::PatchedAOTAssemblyList) {
    std::string name(entry);
    auto text = package.package->loadText(name);
    if (!text) {
      LogUtil::LogError("load aot ab error:", name);
      continue;
    }
    if (mRuntime->loadMetadata(*text) != 0) LogUtil::LogError("load aot error:", name);
  }
  // This package is finished with here, whereas those opened by LoadModule stay in mOpenPackages
  // until the logic's Init has returned.
  CodeHasRun(package);
  package.package->unload();
}

// Opens one package and loads one module from it. Each false answer has also set mLoadFailed, and
// module is assigned only once the asset's text has been read.
bool HotfixMgr::LoadModule(const std::string& packageFile, const std::string& assetName,
                           engine::CodeModule& module) {
  auto package = OpenPackage(packageFile, assetName);
  if (!package) {
    mLoadFailed = true;
    return false;
  }
  auto text = package.package->loadText(assetName);
  // Stored before text is tested, so Init unloads the package even if the asset is missing. The
  // move leaves package empty, so the code below uses mOpenPackages.back().
  mOpenPackages.push_back(std::move(package));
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
  // Noted only after the module has loaded: a package that fails must not raise the limit and shut
  // out a working installed copy.
  CodeHasRun(mOpenPackages.back());
  return true;
}

HotfixMgr::CodePackage HotfixMgr::OpenPackage(const std::string& packageFile,
                                              const std::string& expectedAsset) {
  std::string installed = m_LocalResRootPath + "/" + packageFile;
  std::string packaged = m_StreamResRootPath + "/gameres/" + packageFile;
  if (AllowUnsignedCode) {
    CodePackage result;
    result.file = packageFile;
    result.path = engine::Files::fileExists(installed) ? installed : packaged;
    result.package = engine::AssetPackage::open(result.path, kContentOffset);
    if (!result.package) engine::Log::error("hotfix package error:" + packageFile);
    return result;
  }
  // An installed copy must check out and must not be older than the packaged copy or
  // than the newest code that has run here. In its place the kept copy (the newest genuine
  // installed copy that ran) loads, unless the packaged copy is newer still: a pack that
  // brings older code back, the packaged code included, never takes the newer code away.
  // The packaged copy is the floor: it loads whenever it checks out and nothing newer does.
  CodePackage packagedCopy = CheckedPackage(packaged, packageFile, expectedAsset);
  if (engine::Files::fileExists(installed)) {
    CodePackage installedCopy = CheckedPackage(installed, packageFile, expectedAsset, true);
    int floor = std::max(NewestCodeVersion(packageFile), packagedCopy.codeVersion);
    if (installedCopy && installedCopy.codeVersion >= floor) return installedCopy;
    if (installedCopy)
      engine::Log::error("hotfix package version error:" + installed + " (code version " +
                         std::to_string(installedCopy.codeVersion) + " is older than " +
                         std::to_string(floor) + ")");
  }
  const std::string kept = KeptPath(packageFile);
  if (engine::Files::fileExists(kept)) {
    CodePackage keptCopy = CheckedPackage(kept, packageFile, expectedAsset);
    if (keptCopy && keptCopy.codeVersion >= packagedCopy.codeVersion) {
      engine::Log::warning("hotfix package kept copy:" + kept + " (code version " +
                           std::to_string(keptCopy.codeVersion) + ")");
      return keptCopy;
    }
  }
  if (!packagedCopy) engine::Log::error("hotfix package error:" + packageFile);
  return packagedCopy;
}

HotfixMgr::CodePackage HotfixMgr::CheckedPackage(const std::string& path,
                                                 const std::string& packageFile,
                                                 const std::string& expectedAsset,
                                                 bool installedCopy) {
  CodePackage result;
  if (!engine::Files::fileExists(path)) return result;
  std::string error;
  std::vector<uint8_t> bytes;
  int version = -1;
  std::unique_ptr<engine::AssetPackage> package;
  if (!mHaveKey) {
    error = "no signing key";
  } else if (auto status = engine::Files::readAll(path, bytes); !status) {
    error = status.message;
  } else {
    // Assets come from the bytes that were checked, never from the file again; an installed
    // copy keeps them too, to be kept once it has run.
    std::vector<uint8_t> checked;
    if (installedCopy) checked = bytes;
    package =
        engine::openCodePackage(mPublicKey, packageFile, std::move(bytes), path, version, error);
    result.checkedBytes = std::move(checked);
  }
  if (!package) {
    engine::Log::error("hotfix package signature error:" + path + " (" + error + ")");
    return {};
  }
  // A genuine package without the module it should hold is no better than a forged one.
  if (!expectedAsset.empty() && !package->contains(expectedAsset)) {
    engine::Log::error("hotfix asset error:" + expectedAsset + " in " + path);
    return {};
  }
  result.file = packageFile;
  result.path = path;
  result.package = std::move(package);
  result.codeVersion = version;
  result.installedCopy = installedCopy;
  return result;
}

int HotfixMgr::NewestCodeVersion(const std::string& packageFile) const {
  // An answer of -1 means nothing is on record, so even a package with version 0 counts as newer.
  return PrefsUtil::GetInt(GlobalUtil::GetPrefsKey(kNewestCodeKey + packageFile), -1);
}

void HotfixMgr::CodeHasRun(CodePackage& package) {
  const bool newer = package.codeVersion > NewestCodeVersion(package.file);
  // An installed copy that ran is kept when it is newer than what ran before, or when
  // nothing is kept yet (code that ran before copies were kept).
  if (package.installedCopy && (newer || !engine::Files::fileExists(KeptPath(package.file)))) {
    CodePackage toKeep;
    toKeep.file = package.file;
    toKeep.checkedBytes = std::move(package.checkedBytes);
    mToKeep.push_back(std::move(toKeep));
  }
  package.checkedBytes.clear();
  if (!newer) return;
  PrefsUtil::SetInt(GlobalUtil::GetPrefsKey(kNewestCodeKey + package.file), package.codeVersion);
  mNewestCodeChanged = true;
}

// Looks the logic's methods up once by name, so frames need no search. A missing GameMain is a
// failure; a missing method only leaves its handle empty, and calls to it are skipped.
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
  // HotfixDrive may send frames before Init has run or after loading failed; they are dropped
  // here.
  if (!mInited || !mUpdateMethod) return;
  mUpdateMethod.invoke();
}

void HotfixMgr::OnLateUpdate() {
  if (!mInited || !mLateUpdateMethod) return;
  mLateUpdateMethod.invoke();
}

void HotfixMgr::OnApplicationPause(bool pause) {
  if (!mInited || !mApplicationPauseMethod) return;
  // The braces make an argument list with one entry, the pause flag.
  mApplicationPauseMethod.invoke({pause});
}

// Only tells the logic about the quit; the runtime and the loaded modules are left as they are.
void HotfixMgr::OnApplicationQuit() {
  if (!mInited || !mApplicationQuitMethod) return;
  mApplicationQuitMethod.invoke();
}
