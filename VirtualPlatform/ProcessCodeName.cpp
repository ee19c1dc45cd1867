// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "ProcessCodeName.h"

#include "HexText.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vp {

namespace {

// Turns a code address into text through dladdr, trying the most telling form first: the symbol
// found for it, demangled, plus the offset into it; then the name of the file it was loaded from
// plus the offset from the load base; the bare address when the lookup gives neither.
std::string Demangled(const char *Symbol)
{
  int Status = 0;
  // __cxa_demangle returns memory from malloc, hence free as the deleter. A name that is not a
  // mangled C++ one gives a nonzero status and is returned as it stands.
  const std::unique_ptr<char, void (*)(void *)> Name(abi::__cxa_demangle(Symbol, nullptr, nullptr, &Status), std::free);
  return Status == 0 && Name != nullptr ? std::string(Name.get()) : std::string(Symbol);
}

std::string FileName(const char *Path)
{
  const std::string Text = Path;
  const size_t Slash = Text.rfind('/');
  return Slash == std::string::npos ? Text : Text.substr(Slash + 1);
}

} // namespace

std::string ProcessCodeName(uint64_t Address)
{
  Dl_info Info = {};
  if (dladdr(reinterpret_cast<void *>(Address), &Info) == 0) {
    return HexText(Address);
  }
  if (Info.dli_sname != nullptr && Info.dli_saddr != nullptr) {
    return Demangled(Info.dli_sname) + "+" + HexText(Address - reinterpret_cast<uint64_t>(Info.dli_saddr));
  }
  if (Info.dli_fname != nullptr && Info.dli_fbase != nullptr) {
    return FileName(Info.dli_fname) + "+" + HexText(Address - reinterpret_cast<uint64_t>(Info.dli_fbase));
  }
  return HexText(Address);
}

} // namespace vp
