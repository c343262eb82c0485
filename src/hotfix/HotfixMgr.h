#pragma once
// The hot-update loader: loads the game's code modules from their code
// packages and forwards the app's frames, pauses and quit to "GameMain".
//
// Every code package must carry a valid signature (engine/script/signature.h) for
// its own file name under the public key shipped in the app package
// (`CodeSignPublicKeyFile`, relative to the packaged folder) before anything
// in it is used. An installed copy that fails the check, lacks its module, or
// carries a code version older than the packaged copy's or than the newest
// that has run under this app version (kept in the preferences) is passed
// over. In its place loads the kept copy, the newest genuine installed copy
// that has run (beside the installed ones, replaced only by a newer one),
// unless the packaged copy is newer; the packaged copy is the floor when
// nothing newer checks out. When no copy will do, loading stops there, an
// error line names the package, and "GameMain" is not called.
// `AllowUnsignedCode` turns the checks off for development only (with a
// warning line); it is off unless someone sets it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/io/asset_package.h"
#include "engine/script/code_runtime.h"

class HotfixMgr {
 public:
  // Packaged file holding the PEM public key that code packages are signed for.
  static inline std::string CodeSignPublicKeyFile = "codesign_public.pem";
  // Development only: load code packages without checking their signature.
  static inline bool AllowUnsignedCode = false;

  static HotfixMgr& Instance();
  // Drops the instance so the next Instance() starts afresh (tests only; the app keeps one).
  static void ResetForTests();

  // The loading sequence; runs once, later calls return at once.
  void Init();

  // Forwarders to the methods of "GameMain" with the same names.
  void OnUpdate();
  void OnLateUpdate();
  void OnApplicationPause(bool pause);
  void OnApplicationQuit();

  bool Inited() const { return mInited; }
  // "GameMain"."Init" was found and called.
  bool GameMainStarted() const { return mGameMainStarted; }
  // A code package or module could not be loaded, so "GameMain" was not called.
  bool LoadFailed() const { return mLoadFailed; }
  const std::string& LocalResRootPath() const { return m_LocalResRootPath; }
  const std::string& StreamResRootPath() const { return m_StreamResRootPath; }
  engine::CodeRuntime* Runtime() const { return mRuntime.get(); }

 private:
  HotfixMgr();

  struct CodePackage {
    std::string file;  // the package file name
    std::string path;
    std::unique_ptr<engine::AssetPackage> package;
    int codeVersion = -1;  // -1 when unchecked
    bool installedCopy = false;
    std::vector<uint8_t> checkedBytes;  // of an installed copy, until it has run
    explicit operator bool() const { return package != nullptr; }
  };

  void LoadAotMetadata();
  bool LoadModule(const std::string& packageFile, const std::string& assetName,
                  engine::CodeModule& module);
  // The installed copy of a package if it checks out and is not older than the
  // packaged copy or the newest code that has run, else the packaged copy.
  // `expectedAsset` (unless empty) must be in the copy.
  CodePackage OpenPackage(const std::string& packageFile, const std::string& expectedAsset);
  // The copy at `path` when it exists, its signature checks out for `packageFile`
  // and it holds `expectedAsset`; empty (with an error line) otherwise. An installed copy
  // holds on to its checked bytes, to be kept once it has run.
  CodePackage CheckedPackage(const std::string& path, const std::string& packageFile,
                             const std::string& expectedAsset, bool installedCopy = false);
  // The newest code version of `packageFile` that has run under this app version; -1 for none.
  int NewestCodeVersion(const std::string& packageFile) const;
  void CodeHasRun(CodePackage& package);
  // Where the kept copy of `packageFile` lives: beside the installed copy.
  std::string KeptPath(const std::string& packageFile) const;
  // Writes the kept copies of the installed copies that ran (after the preferences are saved).
  void KeepCopies();
  void FindEntryMethods(const engine::CodeModule& logic);

  std::string m_StreamResRootPath;
  std::string m_LocalResRootPath;
  engine::CodeMethod mInitMethod;
  engine::CodeMethod mUpdateMethod;
  engine::CodeMethod mLateUpdateMethod;
  engine::CodeMethod mApplicationPauseMethod;
  engine::CodeMethod mApplicationQuitMethod;
  bool mInited = false;
  bool mGameMainStarted = false;
  bool mLoadFailed = false;
  bool mHaveKey = false;
  bool mNewestCodeChanged = false;
  std::string mPublicKey;
  std::unique_ptr<engine::CodeRuntime> mRuntime;
  // Packages kept open until every module is loaded, in opening order.
  std::vector<CodePackage> mOpenPackages;
  // Installed copies that ran and are to be kept (file and checked bytes only).
  std::vector<CodePackage> mToKeep;
};
