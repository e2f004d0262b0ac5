// A tmpfs of a few pages in a fresh folder, for writes that fill a disk;
// unmounted (and its folder removed) at the end of the test. Needs root.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/temp_dir.h"

class SmallFileSystem {
 public:
  // size as tmpfs takes it: "8k", "64k".
  explicit SmallFileSystem(const std::string &size) : path_(dir_ / "small") {
    if (!dir_.ok() || mkdir(path_.c_str(), 0755) != 0) {
      why_ = std::strerror(errno);
      return;
    }
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) umount(path_.c_str());
  }
  SmallFileSystem(const SmallFileSystem &) = delete;
  SmallFileSystem &operator=(const SmallFileSystem &) = delete;

  // False (with the reason) when it could not be mounted: the test skips.
  bool ok() const { return mounted_; }
  const std::string &why() const { return why_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }
  // A folder beside it, on the ordinary file system.
  std::string Beside(const std::string &name) const { return dir_ / name; }

 private:
  TempDir dir_;
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};
