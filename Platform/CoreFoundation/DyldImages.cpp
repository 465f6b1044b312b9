#include <mach-o/dyld.h>

#include <link.h>
#include <unistd.h>

#include <string>

namespace {

struct Query {
  uint32_t wanted;
  uint32_t index = 0;
  const void* header = nullptr;
  const char* name = nullptr;
};

// The address at which the image's first byte (its ELF header) is mapped.
const void* HeaderOf(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && ph.p_offset == 0)
      return reinterpret_cast<const void*>(info->dlpi_addr + ph.p_vaddr);
  }
  return reinterpret_cast<const void*>(info->dlpi_addr);
}

int Visit(dl_phdr_info* info, size_t, void* data) {
  auto* q = static_cast<Query*>(data);
  if (q->index++ != q->wanted) return 0;
  q->header = HeaderOf(info);
  q->name = info->dlpi_name;
  return 1;
}

const char* MainProgramPath() {
  // Kept for the life of the process (images may ask from static destructors).
  static const std::string* path = [] {
    std::string buf(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", &buf[0], buf.size() - 1);
    return new std::string(n > 0 ? buf.substr(0, static_cast<size_t>(n)) : std::string());
  }();
  return path->c_str();
}

}  // namespace

uint32_t _dyld_image_count() {
  Query q{UINT32_MAX};
  dl_iterate_phdr(Visit, &q);
  return q.index;
}

const struct mach_header* _dyld_get_image_header(uint32_t index) {
  Query q{index};
  dl_iterate_phdr(Visit, &q);
  return static_cast<const struct mach_header*>(q.header);
}

const char* _dyld_get_image_name(uint32_t index) {
  Query q{index};
  if (!dl_iterate_phdr(Visit, &q)) return nullptr;
  if (index == 0 || !q.name || !*q.name) return index == 0 ? MainProgramPath() : q.name;
  return q.name;
}
