#include "platform/driver/sharelock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace driver::detail {
namespace {

// Far above SQLite's lock bytes (around 1 GiB) and above any data file of this program.
constexpr off_t kWriteByte = 0x7FFF0000;
constexpr off_t kDenyWriteByte = 0x7FFF0001;

struct PoolKey {
  unsigned long long dev, ino;
  bool operator<(const PoolKey& o) const { return std::tie(dev, ino) < std::tie(o.dev, o.ino); }
};

std::mutex poolMutex;
std::map<PoolKey, std::vector<int>>& Pool() {
  static auto* pool = new std::map<PoolKey, std::vector<int>>();  // lives as long as the fds
  return *pool;
}

int Lock(int fd, short type, off_t at) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl);
}

// True when another open holds a lock on `at` that a write lock would meet.
bool Taken(int fd, off_t at, bool& failed) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    failed = true;
    return false;
  }
  return fl.l_type != F_UNLCK;
}

}  // namespace

ShareLock::~ShareLock() { Release(); }

int ShareLock::TryLock(Access access, Share share) {
  const bool writes = access == Access::ReadWrite;
  const bool denies = share == Share::DenyWrite;
  bool failed = false;
  // Only read locks are taken: they never conflict with each other, and the look below finds
  // the other kind of opener.
  if (writes && Lock(fd_, F_RDLCK, kWriteByte) != 0) return -1;
  if (denies && Lock(fd_, F_RDLCK, kDenyWriteByte) != 0) {
    const int e = errno;
    Lock(fd_, F_UNLCK, kWriteByte);
    errno = e;
    return -1;
  }
  // Lock first, look second: two openers racing both see each other and both back off, so a
  // conflict is never missed.
  bool conflict = false;
  if (writes && Taken(fd_, kDenyWriteByte, failed)) conflict = true;
  if (denies && Taken(fd_, kWriteByte, failed)) conflict = true;
  if (failed) conflict = true;
  if (conflict) {
    Lock(fd_, F_UNLCK, kWriteByte);
    Lock(fd_, F_UNLCK, kDenyWriteByte);
    return failed ? -1 : 1;
  }
  return 0;
}

int ShareLock::Acquire(const std::string& path, Access access, Share share,
                       std::chrono::milliseconds wait, DescriptorPolicy policy, int* sysError) {
  Release();
  if (sysError) *sysError = 0;
  policy_ = policy;
  if (access == Access::ReadOnly && share == Share::DenyNone) return 0;

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (sysError) *sysError = errno;
    return errno == ENOENT ? kFileNotFound : kFileSystemError;
  }
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  // Every lock taken is a read lock, so a read-only descriptor serves.
  if (policy == DescriptorPolicy::Keep) {
    std::lock_guard<std::mutex> lock(poolMutex);
    auto& free = Pool()[PoolKey{dev_, ino_}];
    if (!free.empty()) {
      fd_ = free.back();
      free.pop_back();
    }
  }
  if (fd_ < 0) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      if (sysError) *sysError = errno;
      return errno == ENOENT ? kFileNotFound : (errno == EACCES ? kAccessDenied : kFileSystemError);
    }
  }

  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::minstd_rand jitter(static_cast<unsigned>(
      std::hash<std::thread::id>()(std::this_thread::get_id()) ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())));
  for (;;) {
    const int r = TryLock(access, share);
    if (r == 0) return 0;
    if (r < 0) {
      if (sysError) *sysError = errno;
      ReturnDescriptor();
      return kFileSystemError;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    const auto pause = std::chrono::milliseconds(20 + static_cast<int>(jitter() % 60));
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
  }
  ReturnDescriptor();
  return kAccessDenied;
}

void ShareLock::Release() {
  if (fd_ < 0) return;
  Lock(fd_, F_UNLCK, kWriteByte);
  Lock(fd_, F_UNLCK, kDenyWriteByte);
  ReturnDescriptor();
}

void ShareLock::ReturnDescriptor() {
  if (fd_ < 0) return;
  if (policy_ == DescriptorPolicy::Keep) {
    std::lock_guard<std::mutex> lock(poolMutex);
    Pool()[PoolKey{dev_, ino_}].push_back(fd_);
  } else {
    ::close(fd_);
  }
  fd_ = -1;
}

}  // namespace driver::detail
