# Compiler settings shared by every target.
#
# Same bytes everywhere: no contraction of a*b+c into fused multiply-adds, no
# fast-math, and SSE2 arithmetic on i686 so that doubles are rounded to 64 bits
# at every step exactly as on x86_64 (the x87 unit would keep 80).
# (Resource scripts get none of these: only C and C++.)
set(_code "$<COMPILE_LANGUAGE:C,CXX>")
add_compile_options("$<${_code}:-ffp-contract=off;-fno-fast-math>")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_CXX_COMPILER MATCHES "i686")
  add_compile_options("$<${_code}:-msse2;-mfpmath=sse>")
endif()

add_compile_options("$<${_code}:-Wall;-Wextra;-Wpedantic;-Wshadow;-Wconversion;-Wno-sign-conversion;-Wcast-align>"
                    "$<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor;-Wold-style-cast;-Woverloaded-virtual>"
                    "$<${_code}:-Wnull-dereference;-Wduplicated-cond;-Wlogical-op>")
if(VELANTRA_WERROR)
  add_compile_options("$<${_code}:-Werror>")
endif()

if(VELANTRA_SANITIZE)
  add_compile_options("$<${_code}:-fsanitize=address,undefined;-fno-omit-frame-pointer;-fno-sanitize-recover=all>")
  add_link_options(-fsanitize=address,undefined)
  # Tiles check the pixels they are asked for (debug builds do it anyway).
  add_compile_definitions(VL_CHECKED_TILES)
endif()

if(WIN32)
  # Plug-ins and the tool carry no MinGW runtime DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
