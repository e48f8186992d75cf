package p

func Good() {}

func Bad() {
	x := := 1
	if {
	}
}

func AlsoGood() int { return 1 }

type T struct{ A int }
