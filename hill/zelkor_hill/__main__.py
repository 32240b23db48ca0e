"""`python3 -m zelkor_hill`: the zelkor-hill command line."""

import sys

from .cli import main

sys.exit(main())
