#pragma once
// Result codes of the pack stage. FIRST_ZIP_* belong to the base pack, ZIP_* to
// the incremental packs; RELEASE is unpacking, RVL the version list, LOAD the
// download, WRITE a write to storage, NOT_EXIST a missing pack file.

struct UpdateCode {
  static constexpr int FIRST_ZIP_RELEASE_ERROR = 2001;
  static constexpr int FIRST_ZIP_RELEASE_WRITE_ERROR = 2002;
  static constexpr int FIRST_ZIP_NOT_EXIST = 2003;
  static constexpr int FIRST_ZIP_RVL_NET_ERROR = 2004;
  static constexpr int FIRST_ZIP_RVL_WRITE_ERROR = 2005;
  static constexpr int FIRST_ZIP_LOAD_ERROR = 2006;
  static constexpr int FIRST_ZIP_WRITE_ERROR = 2007;

  static constexpr int ZIP_RELEASE_ERROR = 2008;
  static constexpr int ZIP_RELEASE_WRITE_ERROR = 2009;
  static constexpr int ZIP_NOT_EXIST = 2010;
  static constexpr int ZIP_RVL_NET_ERROR = 2011;
  static constexpr int ZIP_RVL_WRITE_ERROR = 2012;
  static constexpr int ZIP_LOAD_ERROR = 2013;
  static constexpr int ZIP_WRITE_ERROR = 2014;
};
