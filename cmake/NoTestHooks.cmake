# Run by cpack before it packs: a build with the test hooks (TB_CRASH_AT,
# TB_NOW, TB_SLEEP_DIVISOR, ...) is for the test suite, never for a package.
if(CPACK_TALLYBACK_TEST_HOOKS)
  message(FATAL_ERROR "this build has the test hooks (TALLYBACK_TEST_HOOKS=ON) and is not packed; "
                      "make the package in a build folder of its own, configured with "
                      "-DTALLYBACK_TESTS=OFF -DTALLYBACK_TEST_HOOKS=OFF")
endif()
