# Float and double operations rounded to their own precision: on 32-bit x86,
# SSE2 arithmetic instead of the x87 registers' excess precision.
include(CheckCXXSourceCompiles)

# CMAKE_SYSTEM_PROCESSOR names the host for -m32 and for cross compilers
# without a toolchain file, so ask the compiler what it targets.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  check_cxx_source_compiles("
    #ifndef __i386__
    #error not 32-bit x86
    #endif
    int main() { return 0; }" RINGSTAR_X86_32)
  if(RINGSTAR_X86_32)
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
endif()
