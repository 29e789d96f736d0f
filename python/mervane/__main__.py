"""`python -m mervane`: the `mervane` command."""

import sys

from .cli import main

sys.exit(main())
