# Compiles one case of kernel_hooks.cpp: case 0 must compile, every other
# case must fail with a message that matches EXPECT.
#   cmake -DCXX=... -DROOT=... -DCASE=n [-DEXPECT=regex] -P compile.cmake
execute_process(
  COMMAND ${CXX} -std=c++20 -fsyntax-only -I${ROOT} -DVL_CASE=${CASE} ${ROOT}/tests/unit/contract/kernel_hooks.cpp
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(CASE EQUAL 0)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the well-formed kernel does not compile:\n${out}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "case ${CASE} compiled: the misdeclared hook went unnoticed")
elseif(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "case ${CASE} failed, but not with '${EXPECT}':\n${out}")
endif()
