package p

//line other.go:100
func Moved() {}

func Next() {}

//line other.go:10:20
func WithCol() {}

func  Spaced() {}
