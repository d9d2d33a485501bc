# Starts the real Orca (/usr/bin/orca) for a gui test, with two differences that the test needs:
#  - its debug output goes to the file named first, line-buffered, so that the test reads each
#    "SPEECH OUTPUT" line as soon as Orca says it (Orca opens its debug file block-buffered);
#  - it does not refuse to start, nor take another process's name, when another Orca of the same
#    user runs (another test, or someone's desktop): it lives on the test's own buses and display.
# The other arguments go to Orca. Exit status 77 when Orca cannot be imported.
import runpy
import sys

try:
    from orca import debug
except ImportError as error:
    print("orca_launch: %s" % error, file=sys.stderr)
    sys.exit(77)

debug.debugLevel = debug.LEVEL_INFO
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1)
sys.argv = ["/usr/bin/orca"] + sys.argv[2:]
launcher = runpy.run_path("/usr/bin/orca", run_name="orca_launch")
launcher["main"].__globals__["otherOrcas"] = lambda: []
launcher["main"].__globals__["setProcessName"] = lambda name: False
sys.exit(launcher["main"]())
